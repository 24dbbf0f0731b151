// libFuzzer target: the terminal's restored names (terminal/names.h) for any
// compressed file's name and any header facts the readers can give. A
// finding is a crash or sanitizer report, or a name that breaks the rules:
// a name that takes anything from the header is one name in the destination
// folder (not empty, no separator, no NUL, not "." or ".."); where the
// header's name is refused or there is none, the name is the compressed
// file's own rule, which drops its final '_' and so never names that file
// itself. A restored name that spells the compressed file's own name (an
// original called like its compressed file, or a file renamed away from the
// '_' rule) is left to the terminal, which refuses to write over the file
// it reads by its identity on the disk, not by name.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lz/lz.h"
#include "terminal/names.h"

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_names: %s\n", what);
        std::abort();
    }
}

// What the readers can store: no NUL, as the KWAJ fields end at one.
std::string storedText(FuzzedDataProvider& input, std::size_t limit) {
    std::string text = input.ConsumeRandomLengthString(limit);
    return text.substr(0, text.find('\0'));
}

bool staysInTheFolder(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    lz::HeaderFacts facts;
    facts.format = input.PickValueInArray({lz::Format::Szdd, lz::Format::SzddQBasic, lz::Format::Kwaj});
    facts.nameChar = input.ConsumeIntegral<char>();
    if (facts.format == lz::Format::SzddQBasic) {
        facts.nameChar = 0;
    }
    facts.hasName = input.ConsumeBool();
    facts.hasExtension = input.ConsumeBool();
    facts.name = facts.hasName ? storedText(input, 8) : std::string();
    facts.extension = facts.hasExtension ? storedText(input, 3) : std::string();
    // A name in a folder, or none for standard input.
    const std::string source = input.ConsumeRemainingBytesAsString();
    if (source.find('/') != std::string::npos || source.find('\0') != std::string::npos || source == "." ||
        source == "..") {
        return 0;
    }

    const terminal::RestoredName restored = terminal::restoreName(source, facts);
    const std::string ownRule = terminal::nameFromSource(source);
    if (restored.name != ownRule) {
        require(!restored.refused, "a refused header name was used");
        require(staysInTheFolder(restored.name), "a name from the header leaves the destination folder");
    }
    if (restored.refused) {
        require(restored.name == ownRule, "a refused header name did not fall back to the file's own rule");
    }
    if (!source.empty() && source.back() == '_') {
        require(ownRule != source, "the file's own rule kept its '_'");
        if (restored.name == source) {
            require(!restored.refused && !restored.stored.empty(),
                    "a name not taken from the header names the compressed file itself");
        }
    }
    return 0;
}
