// The bash completion, as the build writes it from the option table: the
// options of the mode asked for, values of options in every spelling, files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "terminal/options.h"
#include "tests/support/completion.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using testsupport::completions;

std::string joined(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& w : words) {
        line += (line.empty() ? "" : " ") + w;
    }
    return line;
}

// The long options the table gives for a mode; the window's also offers
// the options that choose a mode.
std::set<std::string> tableOptionsFor(terminal::Mode mode) {
    std::set<std::string> names;
    for (const terminal::OptionRow& option : terminal::optionTable()) {
        if ((option.modes & terminal::modeBit(mode)) != 0 ||
            (mode == terminal::Mode::Window && option.selects != terminal::Mode::Window)) {
            names.insert("--" + std::string(option.name));
        }
    }
    return names;
}

TEST(Completion, OffersTheOptionsOfTheModeAsked) {
    using terminal::Mode;
    struct Row {
        std::vector<std::string> typed;  // the last one is completed
        Mode mode;
    };
    const Row rows[] = {
        {{"-"}, Mode::Window},
        {{"SETUP.EX_", "-"}, Mode::Window},
        {{"-platform", "xcb", "-"}, Mode::Window},  // not a group holding -l and -t
        {{"-style", "Fusion", "--"}, Mode::Window},
        {{"-qwindowtitle", "-x", "-"}, Mode::Window},  // the toolkit's value
        {{"-d", "-x", "-"}, Mode::Window},             // -d's value
        {{"-x", "-"}, Mode::Expand},
        {{"--exp", "-"}, Mode::Expand},
        {{"-fx", "-"}, Mode::Expand},
        {{"-xd", "OUT", "-"}, Mode::Expand},
        {{"--dir=OUT", "-x", "-"}, Mode::Expand},
        {{"-l", "-"}, Mode::List},
        {{"--list", "--"}, Mode::List},
        {{"-c", "-"}, Mode::Stdout},
        {{"-xc", "-"}, Mode::Stdout},
        {{"-t", "-"}, Mode::Test},
        {{"--te", "-"}, Mode::Test},
    };
    for (const Row& row : rows) {
        const std::vector<std::string> got = completions(row.typed);
        std::set<std::string> expected;
        for (const std::string& name : tableOptionsFor(row.mode)) {
            if (name.starts_with(row.typed.back())) {
                expected.insert(name);
            }
        }
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), expected) << joined(row.typed);
        EXPECT_EQ(got.size(), expected.size()) << joined(row.typed);
    }
    // A start of a long name is completed to the whole name.
    EXPECT_EQ(completions({"-x", "--kee"}), std::vector<std::string>{"--keep-partial"});
    EXPECT_EQ(completions({"-l", "--p"}), std::vector<std::string>{"--porcelain"});
    EXPECT_EQ(completions({"--ver"}), (std::vector<std::string>{"--version"}));
    EXPECT_EQ(completions({"-x", "--ver"}), (std::vector<std::string>{"--version", "--verbose"}));
}

class CompletionInAFolder : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "uscita");
        fs::create_directories(dir / "altro");
        for (const char* name : {"SETUP.EX_", "LEGGIMI.TX_", "nota.txt", "-F.EX_"}) {
            ASSERT_TRUE(testsupport::writeFile(dir / name, "x"));
        }
    }
    std::vector<std::string> in(const std::vector<std::string>& typed) const {
        return completions(typed, dir.path());
    }
    testsupport::ScratchDir dir{"completion"};
};

TEST_F(CompletionInAFolder, FoldersForTheDirectoryInEverySpelling) {
    const std::vector<std::vector<std::string>> spellings = {
        {"-x", "-d", "u"},       {"-xd", "u"},       {"-x", "--directory", "u"}, {"-x", "--dir", "u"},
        {"-x", "--directory=u"}, {"-x", "--dir=u"},  {"--directory=u"},          {"-l", "--di=u"},
    };
    for (const std::vector<std::string>& typed : spellings) {
        EXPECT_EQ(in(typed), std::vector<std::string>{"uscita"}) << joined(typed);
    }
    // Right after "=", every folder.
    const std::vector<std::string> all = in({"-x", "--directory="});
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()), (std::set<std::string>{"uscita", "altro"}));
}

TEST_F(CompletionInAFolder, NothingForANameOrTheToolkitsValues) {
    EXPECT_TRUE(in({"-x", "--name", ""}).empty());
    EXPECT_TRUE(in({"-x", "--name="}).empty());
    EXPECT_TRUE(in({"-platform", ""}).empty());
    EXPECT_TRUE(in({"-style", "F"}).empty());
}

TEST_F(CompletionInAFolder, CompressedFilesFirst) {
    const std::vector<std::string> first = in({"-x", ""});
    EXPECT_EQ(std::set<std::string>(first.begin(), first.end()),
              (std::set<std::string>{"SETUP.EX_", "LEGGIMI.TX_", "-F.EX_", "uscita", "altro"}));
    EXPECT_EQ(in({"-x", "n"}), std::vector<std::string>{"nota.txt"});  // any file when none of those match
    EXPECT_EQ(in({"S"}), std::vector<std::string>{"SETUP.EX_"});       // the window's FILE too
    // After "--", a word that begins with "-" is a file's.
    EXPECT_EQ(in({"-x", "--", "-"}), std::vector<std::string>{"-F.EX_"});
    EXPECT_EQ(in({"-x", "--", "-d", ""}).size(), 5u) << "-d after -- takes no value";
}

}  // namespace
