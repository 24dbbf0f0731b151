// kwaj_encode: compresses one file into the later single-file compressed
// format (KWAJ), in any of its methods. The options shape the header and the
// stream, so that tests and people can make files that show a given trait.
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "tools/encode_cli.h"
#include "tools/kwaj_encoder.h"

namespace {

void usage(std::ostream& out) {
    out << "usage: kwaj_encode [options] INPUT [OUTPUT]\n"
           "Compresses INPUT into OUTPUT (default: INPUT followed by '_').\n"
           "  --method N         0 stored, 1 XOR 0xFF, 2 LZSS, 3 LZ + Huffman (default), 4 MS-ZIP\n"
           "  --no-length        leave the expanded length out of the header\n"
           "  --length N         state N as the expanded length\n"
           "  --name NAME        store NAME as the original file name\n"
           "  --extension EXT    store EXT as the original extension\n"
           "  --text TEXT        store TEXT in the header\n"
           "  --skip N           leave N bytes between the header fields and the data\n"
           "  --tables E,E,E,E,E method 3: the code-length encoding (0..3) of each table,\n"
           "                     or '-' for the smallest; 0 is the fixed code\n"
           "  --literals         methods 2 and 3: write literals only\n"
           "  --prefill          methods 2 and 3: let matches read the window's initial spaces\n"
           "  --level N          method 4: the deflate level (0..9)\n"
           "  -h, --help         show this text\n";
}

bool parseEncodings(const std::string& text, kwaj_encoder::LzhOptions& options) {
    std::size_t at = 0;
    for (unsigned t = 0; t < lz::kwaj::TableCount; ++t) {
        const std::size_t comma = text.find(',', at);
        const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (item == "-") {
            options.encodings[t] = std::nullopt;
        } else if (item.size() == 1 && item[0] >= '0' && item[0] <= '3') {
            options.encodings[t] = unsigned(item[0] - '0');
        } else {
            return false;
        }
        if ((comma == std::string::npos) != (t + 1 == lz::kwaj::TableCount)) {
            return false;
        }
        at = comma + 1;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using encode_cli::parseNumber;
    kwaj_encoder::EncodeOptions options;
    const auto option = [&](const std::string& arg, int& i) {
        const bool hasValue = i + 1 < argc;
        unsigned long long number = 0;
        if (arg == "--method" && hasValue && parseNumber(argv[i + 1], lz::kwaj::MethodCount - 1, number)) {
            options.method = kwaj_encoder::Method(number);
            ++i;
        } else if (arg == "--no-length") {
            options.header.includeLength = false;
        } else if (arg == "--length" && hasValue && parseNumber(argv[i + 1], 0xFFFFFFFFull, number)) {
            options.header.includeLength = true;
            options.header.declaredLength = std::uint32_t(number);
            ++i;
        } else if (arg == "--name" && hasValue) {
            options.header.name = argv[++i];
        } else if (arg == "--extension" && hasValue) {
            options.header.extension = argv[++i];
        } else if (arg == "--text" && hasValue) {
            const std::string text = argv[++i];
            options.header.text = kwaj_encoder::Bytes(text.begin(), text.end());
        } else if (arg == "--skip" && hasValue && parseNumber(argv[i + 1], lz::kwaj::MaxHeaderSize, number)) {
            options.header.skip = std::size_t(number);
            ++i;
        } else if (arg == "--tables" && hasValue && parseEncodings(argv[i + 1], options.lzh)) {
            ++i;
        } else if (arg == "--literals") {
            options.lzss.literalsOnly = true;
            options.lzh.literalsOnly = true;
        } else if (arg == "--prefill") {
            options.lzss.usePrefill = true;
            options.lzh.usePrefill = true;
        } else if (arg == "--level" && hasValue && parseNumber(argv[i + 1], 9, number)) {
            options.deflateLevel = int(number);
            ++i;
        } else {
            return false;
        }
        return true;
    };
    return encode_cli::run(argc, argv, "kwaj_encode", usage, option,
                           [&](const encode_cli::Bytes& data) -> std::optional<encode_cli::Bytes> {
                               try {
                                   return kwaj_encoder::encode(data, options);
                               } catch (const std::exception& error) {
                                   std::cerr << "kwaj_encode: " << error.what() << "\n";
                                   return std::nullopt;
                               }
                           });
}
