// The program's bash completion, as the build writes it, run in bash on the
// words a user has typed (COMP_WORDS), bash's own splitting at "=" included.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

inline std::string completionScript() { return std::string(FARVELO_BUILD_DIR) + "/app/data/completion/farvelo"; }

// The words bash makes of what is typed: each "=" a word of its own.
inline std::vector<std::string> splitAsBash(const std::vector<std::string>& typed) {
    std::vector<std::string> words;
    for (const std::string& word : typed) {
        std::size_t from = 0;
        for (std::size_t at = word.find('='); at != std::string::npos; at = word.find('=', from)) {
            if (at > from) {
                words.push_back(word.substr(from, at - from));
            }
            words.push_back("=");
            from = at + 1;
        }
        if (from < word.size() || word.empty()) {
            words.push_back(word.substr(from));
        }
    }
    return words;
}

// Runs `script` in bash with the completion sourced and `words` as its
// arguments, in `folder` when given; what it printed.
inline std::string runCompletion(const std::string& script, const std::vector<std::string>& words,
                                 const std::filesystem::path& folder = {}) {
    int out[2];
    if (::pipe(out) != 0) {
        return "(no pipe)";
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
            ::_exit(127);
        }
        const std::string body = "source \"$1\" || exit 1; shift; " + script;
        std::vector<const char*> argv{"bash", "--norc", "--noprofile", "-c", body.c_str(), "completion"};
        const std::string path = completionScript();
        argv.push_back(path.c_str());
        for (const std::string& word : words) {
            argv.push_back(word.c_str());
        }
        argv.push_back(nullptr);
        ::execv("/bin/bash", const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string printed;
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        printed.append(buffer, std::size_t(got));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        printed += "(bash failed)";
    }
    return printed;
}

// The mode the completion reads from `typed` (the words after the
// program's name), the cursor on a new word after them: "w" for the window,
// "x", "l", "c" or "t" for the terminal's.
inline std::string completionMode(const std::vector<std::string>& typed) {
    return runCompletion(
        "COMP_WORDS=(farvelo \"$@\" \"\"); COMP_CWORD=$(($# + 1)); "
        "f() { local -a rows toolkit words; local cword mode ended pending row found; "
        "_farvelo_table; _farvelo_words; _farvelo_scan; printf %s \"$mode\"; }; f",
        splitAsBash(typed));
}

// What the completion offers when the words after the program's name are
// `typed`, the last one being completed (bash's splitting applied), run in
// `folder`.
inline std::vector<std::string> completions(const std::vector<std::string>& typed,
                                            const std::filesystem::path& folder = {}) {
    std::vector<std::string> words = splitAsBash(typed);
    const std::string printed = runCompletion(
        "COMP_WORDS=(farvelo \"$@\"); COMP_CWORD=$#; _farvelo; printf '%s\\n' \"${COMPREPLY[@]}\"", words, folder);
    std::vector<std::string> offered;
    std::size_t from = 0;
    for (std::size_t to = printed.find('\n'); to != std::string::npos; from = to + 1, to = printed.find('\n', from)) {
        offered.push_back(printed.substr(from, to - from));
    }
    if (from < printed.size()) {
        offered.push_back(printed.substr(from));
    }
    if (offered.size() == 1 && offered.front().empty()) {
        offered.clear();
    }
    return offered;
}

}  // namespace testsupport
