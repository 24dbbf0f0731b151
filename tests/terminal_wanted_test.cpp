// Which command lines start-up hands to the terminal's expansion, before the
// window's toolkit would see them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/expand_cli.h"

namespace {

TEST(TerminalWanted, OnlyTheExpansionsOptionsAskForIt) {
    struct Row {
        std::vector<std::string> arguments;
        bool wanted;
    };
    const Row rows[] = {
        {{}, false},
        {{"SETUP.EX_"}, false},
        {{"-x", "SETUP.EX_"}, true},
        {{"SETUP.EX_", "--expand"}, true},
        {{"--list", "a"}, true},
        {{"-l", "a"}, true},
        {{"-c", "a"}, true},
        {{"--stdout", "a"}, true},
        {{"-fx", "a"}, true},
        {{"-qfd", "out", "-x", "a"}, true},
        {{"-dx", "a"}, false},       // -d's value is "x"
        {{"-d", "-x", "a"}, false},  // ... and here "-x"
        {{"--directory", "--list", "a"}, false},
        {{"--name=x", "a"}, false},
        {{"--", "-x"}, false},               // "-x" is a file's name
        {{"-style", "fusion", "a"}, false},  // the toolkit's own options
        {{"-platform", "xcb"}, false},
        {{"-reverse"}, false},
        {{"-qwindowtitle", "x"}, false},
        {{"-cmap"}, false},
        {{"-display", ":1"}, false},
        {{"-dograb"}, false},
        {{"-name", "farvelo"}, false},
        {{"-icon", "x.png"}, false},
        {{"-fn", "fixed"}, false},
        {{"--help"}, false},
        {{"-h"}, false},
    };
    for (const Row& row : rows) {
        std::string line;
        for (const std::string& a : row.arguments) {
            line += a + " ";
        }
        EXPECT_EQ(terminal::wanted(row.arguments), row.wanted) << line;
    }
}

}  // namespace
