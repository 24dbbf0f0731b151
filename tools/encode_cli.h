// The command line that the encoding tools share: options, INPUT [OUTPUT]
// (default: INPUT followed by '_'), the whole input read into memory and the
// compressed bytes written out. Failures are told on standard error behind
// the tool's name; the exit status is 0, 1 for a failure of the files or the
// encoder, 2 for a bad command line.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace encode_cli {

using Bytes = std::vector<std::uint8_t>;

// The whole of `text` as a number (decimal, 0x hexadecimal or 0 octal) of
// at most `max`.
bool parseNumber(const char* text, unsigned long long max, unsigned long long& value);

// `option(arg, i)` is given each argument that starts with '-' other than
// -h and --help, argv[i] being `arg`; it takes the option, moving `i` past
// a value it uses, or gives false for an unknown option or a bad value.
// `encode` gives the compressed bytes, or nothing once it has told why not.
int run(int argc, char** argv, const char* tool, void (*usage)(std::ostream&),
        const std::function<bool(const std::string& arg, int& i)>& option,
        const std::function<std::optional<Bytes>(const Bytes& data)>& encode);

}  // namespace encode_cli
