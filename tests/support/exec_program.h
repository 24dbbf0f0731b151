// For a test's child process: becomes another program.
#pragma once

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

}  // namespace testsupport
