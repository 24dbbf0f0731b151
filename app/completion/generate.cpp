// Writes the bash completion from its template, with the program's option
// table in place of @FARVELO_OPTIONS@ and the toolkit's options in place of
// @FARVELO_TOOLKIT_OPTIONS@ (see the template for the rows' fields).
//
// Usage: farvelo_completion_writer TEMPLATE OUTPUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "terminal/options.h"

namespace {

// The letters of the modes in a set: w for the window, x, l, c and t for
// the terminal's.
std::string modeLetters(unsigned modes) {
    std::string letters;
    letters += (modes & terminal::InWindow) ? "w" : "";
    letters += (modes & terminal::InExpand) ? "x" : "";
    letters += (modes & terminal::InList) ? "l" : "";
    letters += (modes & terminal::InStdout) ? "c" : "";
    letters += (modes & terminal::InTest) ? "t" : "";
    return letters;
}

char modeLetter(terminal::Mode mode) {
    switch (mode) {
    case terminal::Mode::Window:
        return '-';
    case terminal::Mode::Expand:
        return 'x';
    case terminal::Mode::List:
        return 'l';
    case terminal::Mode::Stdout:
        return 'c';
    case terminal::Mode::Test:
        return 't';
    }
    return '-';
}

std::string optionRows() {
    std::string rows;
    for (const terminal::OptionRow& row : terminal::optionTable()) {
        rows += "        '" + std::string(1, row.letter != 0 ? row.letter : '-') + "|" + std::string(row.name) +
                "|" + (row.value.empty() ? "0" : "1") + "|" + modeLetters(row.modes) + "|" +
                modeLetter(row.selects) + "'\n";
    }
    return rows;
}

std::string toolkitRows() {
    std::string rows;
    for (const terminal::ToolkitOption& option : terminal::toolkitOptionTable()) {
        rows += "        '" + std::string(option.name) + "|" + (option.takesValue ? "1" : "0") + "'\n";
    }
    for (std::string_view withEquals : terminal::toolkitOptionsWithEquals()) {
        withEquals.remove_suffix(1);  // the "="
        rows += "        '" + std::string(withEquals) + "|='\n";
    }
    return rows;
}

bool replace(std::string& text, const std::string& mark, std::string by) {
    const std::string line = mark + "\n";
    const auto at = text.find(line);
    if (at == std::string::npos) {
        return false;
    }
    text.replace(at, line.size(), by);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: farvelo_completion_writer TEMPLATE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (!in || !replace(text, "@FARVELO_OPTIONS@", optionRows()) ||
        !replace(text, "@FARVELO_TOOLKIT_OPTIONS@", toolkitRows())) {
        std::fprintf(stderr, "farvelo_completion_writer: %s is no completion template\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::trunc);
    out << text;
    out.flush();
    return out ? 0 : 1;
}
