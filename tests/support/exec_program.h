// For a test's child process: becomes another program, its standard
// streams from and to files where asked.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// In a child: becomes `program` with `arguments` (its name is argv[0]);
// ends with status 127 when it cannot.
[[noreturn]] inline void execProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

// In a child: reads standard input from `input`, writes standard output to
// `out` and errors to `err` (both made anew), works in `folder`, and becomes
// `program`; ends with status 127 when any of that fails.
[[noreturn]] inline void execWithFiles(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                       const std::filesystem::path& input, const std::filesystem::path& out,
                                       const std::filesystem::path& err, const std::filesystem::path& folder) {
    const int in = ::open(input.c_str(), O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0 || ::chdir(folder.c_str()) != 0) {
        ::_exit(127);
    }
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    execProgram(program, arguments);
}

}  // namespace testsupport
