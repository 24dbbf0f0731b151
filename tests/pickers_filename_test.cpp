// The file-name helper of the destination folder picker.
#include <string>

#include <gtest/gtest.h>

#include "pickers/pickers.h"

namespace {

struct FileNameCase {
    const char* name;
    std::string path;
    std::string expected;
};

class FileNameOf : public testing::TestWithParam<FileNameCase> {};

TEST_P(FileNameOf, TakesWhatFollowsTheLastSeparator) {
    EXPECT_EQ(General::FileNameOf(GetParam().path), GetParam().expected);
}

const std::string longestScanned = std::string(32767 - 9, 'd') + "/nome.bin";
const std::string tooLongToScan = std::string(32768 - 9, 'd') + "/nome.bin";

INSTANTIATE_TEST_SUITE_P(
    Table, FileNameOf,
    testing::Values(FileNameCase{"full_path", "/home/anna/dati.bin", "dati.bin"},
                    FileNameCase{"file_in_the_root", "/dati.bin", "dati.bin"},
                    FileNameCase{"no_separator", "dati.bin", ""},
                    FileNameCase{"trailing_separator", "/home/anna/", ""}, FileNameCase{"empty", "", ""},
                    FileNameCase{"root", "/", ""},
                    FileNameCase{"backslash_is_part_of_the_name", "/home/anna\\dati.bin", "anna\\dati.bin"},
                    FileNameCase{"name_with_spaces_and_dots", "/a b/c.d e.f", "c.d e.f"},
                    FileNameCase{"path_of_32767_characters_is_scanned", longestScanned, "nome.bin"},
                    FileNameCase{"path_of_32768_characters_is_not_scanned", tooLongToScan, tooLongToScan}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
