#include "lz/cause.h"

// Every cause has its words: a cause added to the enumeration and left out
// of the switch below fails the build.
#pragma GCC diagnostic error "-Wswitch"

namespace lz {

const char* describe(Cause cause) {
    switch (cause) {
    case Cause::None:
        return "no error";
    case Cause::BadSignature:
        return "not a compressed file";
    case Cause::TruncatedHeader:
        return "compressed file header cut short";
    case Cause::UnknownMode:
        return "unknown compression mode";
    case Cause::UnknownMethod:
        return "unknown compression method";
    case Cause::BadHeader:
        return "damaged compressed file header";
    case Cause::TruncatedData:
        return "compressed data cut short";
    case Cause::TrailingData:
        return "compressed data continues past its end";
    case Cause::BadHuffmanTable:
        return "damaged Huffman code table";
    case Cause::BadCode:
        return "Huffman code not in its table";
    case Cause::BadBlock:
        return "damaged MS-ZIP block";
    case Cause::ReadFailed:
        return "read failed";
    case Cause::OpenFailed:
        return "open failed";
    case Cause::WriteFailed:
        return "write failed";
    case Cause::BadHandle:
        return "bad handle";
    case Cause::BadArgument:
        return "bad argument";
    case Cause::TooManyHandles:
        return "too many open handles";
    }
    return "unknown error";
}

}  // namespace lz
