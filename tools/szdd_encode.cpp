// szdd_encode: compresses one file into the single-file compressed format
// (SZDD). The options shape the stream, so that tests and people can make
// files that show a given trait of the format.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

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

bool parseNumber(const char* text, unsigned long long max, unsigned long long& value) {
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(text, &end, 0);
    return errno == 0 && end != text && *end == '\0' && value <= max;
}

}  // namespace

int main(int argc, char** argv) {
    szdd_encoder::EncodeOptions options;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        unsigned long long number = 0;
        if (arg == "-h" || arg == "--help") {
            usage(std::cout);
            return 0;
        } else if (arg == "--qbasic") {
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
        } else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "szdd_encode: bad option or value: " << arg << "\n";
            usage(std::cerr);
            return 2;
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.empty() || paths.size() > 2) {
        usage(std::cerr);
        return 2;
    }
    const std::string output = paths.size() == 2 ? paths[1] : paths[0] + "_";

    std::ifstream in(paths[0], std::ios::binary);
    if (!in) {
        std::cerr << "szdd_encode: cannot open " << paths[0] << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
    if (in.bad() || data.size() > 0xFFFFFFFFull) {
        std::cerr << "szdd_encode: cannot read " << paths[0] << " (or it is 4 GiB or more)\n";
        return 1;
    }

    const std::vector<std::uint8_t> compressed = szdd_encoder::encode(data, options);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(compressed.data()), std::streamsize(compressed.size()));
    out.close();
    if (!out) {
        std::cerr << "szdd_encode: cannot write " << output << "\n";
        return 1;
    }
    return 0;
}
