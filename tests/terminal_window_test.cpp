// The terminal's expansion gives what the window gives: the same file through
// "&Decomprimi", through `farvelo -c FILE` and through standard input
// (`farvelo -x --name NAME -`, fed by a pipe), byte for byte.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/farvelo.h"
#include "tests/support/expand_fixture.h"
#include "tests/support/files.h"
#include "tools/kwaj_encoder.h"
#include "tools/szdd_encoder.h"
#include "tools/szdd_sample.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The program must already be built in this directory, since the test starts it as a separate
// process.
const std::string Program = std::string(FARVELO_BUILD_DIR) + "/farvelo";

// Single quotes keep the shell from splitting or expanding the path, provided that it holds no
// single quote itself.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

class TerminalAsTheWindow : public testsupport::ExpandWindowTest {
protected:
    testsupport::ScratchDir dir{"terminal-window"};
};

TEST_F(TerminalAsTheWindow, SameBytesFromStandardInputAndToStandardOutput) {
    // The 77 extra bytes make the data end past the last of five whole blocks. Every packed file
    // holds this same data.
    const Bytes data = szdd_encoder::mixedSample(5 * Modulo1::BlockSize + 77, 5);
    szdd_encoder::EncodeOptions szdd;
    szdd.nameChar = 'E';
    std::vector<std::pair<std::string, Bytes>> files{{"SETUP.EX_", szdd_encoder::encode(data, szdd)}};
    // The cast needs the encoder's methods to be numbered from 0 without gaps. Files are named
    // K0.DL_, K1.DL_ and so on.
    for (unsigned method = 0; method < lz::kwaj::MethodCount; ++method) {
        kwaj_encoder::EncodeOptions kwaj;
        kwaj.method = kwaj_encoder::Method(method);
        files.emplace_back("K" + std::to_string(method) + ".DL_", kwaj_encoder::encode(data, kwaj));
    }
    for (const auto& [name, packed] : files) {
        SCOPED_TRACE(name);
        const fs::path source = dir / name;
        ASSERT_TRUE(testsupport::writeFile(
            source, std::string_view(reinterpret_cast<const char*>(packed.data()), packed.size())));
        const fs::path byWindow = dir / (name + ".finestra");
        // The window's output is the reference for both terminal runs, so its closing message is
        // checked before going on.
        expand(source.string(), byWindow.string());
        ASSERT_EQ(w().Label3->text(), QStringLiteral("Fine Decompressione del file"));

        const fs::path toStdout = dir / (name + ".stdout");
        // Removing DISPLAY keeps the run from relying on an X display.
        ASSERT_EQ(
            std::system(
                ("env -u DISPLAY " + Program + " -c " + quoted(source) + " >" + quoted(toStdout)).c_str()),
            0);
        const fs::path fromStdin = dir / (name + ".stdin");
        // A pipeline returns the status of its last command, so the 0 comes from the program and
        // not from cat. The directory goes to -d and only the bare file name to --name.
        ASSERT_EQ(std::system(("cat " + quoted(source) + " | env -u DISPLAY " + Program + " -x -d " +
                               quoted(dir.path()) + " --name " + quoted(fromStdin.filename()) + " -")
                                  .c_str()),
                  0);
        const std::string window = testsupport::readFile(byWindow);
        // Comparing with the original size keeps three equally empty or truncated outputs from
        // passing.
        EXPECT_EQ(window.size(), data.size());
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the binary contents.
        EXPECT_TRUE(testsupport::readFile(toStdout) == window);
        EXPECT_TRUE(testsupport::readFile(fromStdin) == window);
    }
}

}  // namespace
