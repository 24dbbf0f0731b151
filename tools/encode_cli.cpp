#include "tools/encode_cli.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

namespace encode_cli {

bool parseNumber(const char* text, unsigned long long max, unsigned long long& value) {
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(text, &end, 0);
    return errno == 0 && end != text && *end == '\0' && value <= max;
}

int run(int argc, char** argv, const char* tool, void (*usage)(std::ostream&),
        const std::function<bool(const std::string& arg, int& i)>& option,
        const std::function<std::optional<Bytes>(const Bytes& data)>& encode) {
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage(std::cout);
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            if (!option(arg, i)) {
                std::cerr << tool << ": bad option or value: " << arg << "\n";
                usage(std::cerr);
                return 2;
            }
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
        std::cerr << tool << ": cannot open " << paths[0] << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    const Bytes data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad() || data.size() > 0xFFFFFFFFull) {
        std::cerr << tool << ": cannot read " << paths[0] << " (or it is 4 GiB or more)\n";
        return 1;
    }

    const std::optional<Bytes> compressed = encode(data);
    if (!compressed) {
        return 1;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(compressed->data()), std::streamsize(compressed->size()));
    out.close();
    if (!out) {
        std::cerr << tool << ": cannot write " << output << "\n";
        return 1;
    }
    return 0;
}

}  // namespace encode_cli
