// szdd_encode: compresses one file into the single-file compressed format
// (SZDD). The options shape the stream, so that tests and people can make
// files that show a given trait of the format.
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "tools/encode_cli.h"
#include "tools/szdd_encoder.h"

namespace {

void usage(std::ostream& out) {
    out << "usage: szdd_encode [options] INPUT [OUTPUT]\n"
           "Compresses INPUT into OUTPUT (default: INPUT followed by '_').\n"
           "  --qbasic          write the older QBasic variant of the header\n"
           "  --name-char C     store C as the last character of the original name\n"
           "  --max-match N     write no match longer than N (3..18)\n"
           "  --cycle-lengths   cut matches to 3, 4, ... 18 in turn, so every length occurs\n"
           "  --prefill         let matches read the window's initial spaces\n"
           "  --literals        write literals only\n"
           "  --length N        state N as the expanded length in the header\n"
           "  -h, --help        show this text\n";
}

}  // namespace

int main(int argc, char** argv) {
    using encode_cli::parseNumber;
    szdd_encoder::EncodeOptions options;
    const auto option = [&](const std::string& arg, int& i) {
        const bool hasValue = i + 1 < argc;
        unsigned long long number = 0;
        if (arg == "--qbasic") {
            options.variant = szdd_encoder::Variant::QBasic;
        } else if (arg == "--name-char" && hasValue && std::strlen(argv[i + 1]) == 1) {
            options.nameChar = argv[++i][0];
        } else if (arg == "--max-match" && hasValue &&
                   parseNumber(argv[i + 1], lz::szdd::MaxMatchLength, number) &&
                   number >= lz::szdd::MinMatchLength) {
            options.maxMatch = unsigned(number);
            ++i;
        } else if (arg == "--cycle-lengths") {
            options.cycleLengths = true;
        } else if (arg == "--prefill") {
            options.usePrefill = true;
        } else if (arg == "--literals") {
            options.literalsOnly = true;
        } else if (arg == "--length" && hasValue && parseNumber(argv[i + 1], 0xFFFFFFFFull, number)) {
            options.declaredLength = std::uint32_t(number);
            ++i;
        } else {
            return false;
        }
        return true;
    };
    return encode_cli::run(argc, argv, "szdd_encode", usage, option,
                           [&](const encode_cli::Bytes& data) -> std::optional<encode_cli::Bytes> {
                               return szdd_encoder::encode(data, options);
                           });
}
