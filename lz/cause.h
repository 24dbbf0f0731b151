// The reasons why a call of the LZ reader fails.
#pragma once

namespace lz {

// Why an operation failed. Kept apart from the return values of the calls in
// lz.h, which are coarser (see lz::lastCause()).
enum class Cause {
    None,
    BadSignature,     // the first bytes are not a magic: an ordinary file
    TruncatedHeader,  // a full magic, but the file ends inside the header
    UnknownMode,      // a standard header whose mode byte is not 'A'
    UnknownMethod,    // a KWAJ header whose method is none of 0..4
    BadHeader,        // a KWAJ header whose fields overrun its data offset or their limits
    TruncatedData,    // the data ends before the expanded length, or inside an item
    TrailingData,     // bytes of further items follow the expanded length or the end
    BadHuffmanTable,  // code lengths that make no prefix code (KWAJ method 3)
    BadCode,          // a code that its table does not hold (KWAJ method 3)
    BadBlock,         // an MS-ZIP block that is not well formed (KWAJ method 4)
    ReadFailed,       // the source reported an I/O error
    OpenFailed,       // the file could not be opened or created
    WriteFailed,      // a write did not complete
    BadHandle,        // not an open handle, or the wrong kind for the call
    BadArgument,      // a null buffer, a negative count, an unknown style
    TooManyHandles,   // the handle table is full
};

const char* describe(Cause cause);

}  // namespace lz
