/*
 * Implements the LZ calls over a table of numbered handles, each owning a file and, where the file
 * turns out to be compressed, a decoder reading through that file. An open reads the start of the
 * file, lets the SZDD and then the KWAJ parser judge it, and falls back to plain reading when
 * neither signature matches. Reads then go to the decoder or straight to the file, and writes to a
 * created file go to its landing. Failures leave a cause, a detail text and an errno in shared
 * variables with no locking, which later successes do not clear.
 */
#include "lz/lz.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "lz/kwaj.h"
#include "lz/szdd.h"
#include "sys/landing.h"
#include "sys/path_query.h"
#include "sys/regular_file.h"
#include "sys/write_all.h"

namespace lz {

namespace {

// Handles run from 1 to 1024, since a handle is its slot index plus one. Closed slots are reused,
// so the bound is on handles open at once.
constexpr std::size_t MaxHandles = 1024;

// These three describe one failure and are replaced together in failWith, so a cause is not paired
// with the text or errno of an earlier one.
Cause latestCause = Cause::None;
std::string latestDetail;
int latestError = 0;

// The file behind a handle. The bytes read to recognise the header are held
// here and given out before the rest of the file.
class FileSource final : public Source {
public:
    // Takes ownership of the descriptor. A created file passes -1 here, for which the close in the
    // destructor merely fails.
    explicit FileSource(int fd) : fd_(fd) {}
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    int fd() const { return fd_; }

    // Reads the file's first `size` bytes, or fewer at the end of the file,
    // adding to those read before. Gives their count or -1.
    std::ptrdiff_t readHead(std::size_t size) {
        // The size never drops below what was already read, so a second call keeps the earlier
        // bytes and fetches only the difference: after 14 bytes, readHead(40) asks for 26 more.
        // The resize may move the buffer, so a pointer from head() is not valid across this call.
        head_.resize(std::max(size, headSize_));
        while (headSize_ < head_.size()) {
            const ssize_t got = ::read(fd_, head_.data() + headSize_, head_.size() - headSize_);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                error_ = errno;
                return -1;
            }
            if (got == 0) {
                break;
            }
            headSize_ += std::size_t(got);
        }
        return std::ptrdiff_t(headSize_);
    }
    const std::uint8_t* head() const { return head_.data(); }
    // Sets the position from the start of the file rather than advancing it. With 20 bytes held
    // and a data offset of 14, read() first gives the 6 left over, then goes on with the
    // descriptor.
    void skipHead(std::size_t count) { headPos_ = std::min(count, headSize_); }

    // Held bytes and fresh bytes are not mixed in one call, so a short count does not mean the end
    // of the file; only 0 does. Callers that need a full buffer have to loop.
    std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) override {
        if (headPos_ < headSize_) {
            const std::size_t count = std::min(size, headSize_ - headPos_);
            std::memcpy(buffer, head_.data() + headPos_, count);
            headPos_ += count;
            return std::ptrdiff_t(count);
        }
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, size);
            if (got >= 0 || errno != EINTR) {
                if (got < 0) {
                    error_ = errno;
                }
                return got;
            }
        }
    }

    // errno of the latest failed read, 0 when none failed.
    int error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
    std::vector<std::uint8_t> head_;
    std::size_t headSize_ = 0;
    std::size_t headPos_ = 0;
};

// The decoder is built over `file`, so `file` must neither move nor die before it. Handles
// therefore live on the heap, where growth of the table leaves them in place, and `file` is
// declared before `decoder`, as members are destroyed in reverse order.
struct Handle {
    explicit Handle(int fd) : file(fd) {}
    FileSource file;
    std::unique_ptr<Expander> decoder;          // set for an expanding handle
    std::int64_t expandedLength = -1;           // as the header states it, -1 when it does not
    Cause deferred = Cause::None;               // a plain read's error held back behind good bytes
    bool ended = false;                         // an expanding read has given 0
    HeaderFacts facts;                          // what the header says, for an expanding handle
    std::unique_ptr<sys::Landing> landing;      // set for a file created for writing (then `file` has none)
};

// Slot i holds handle i + 1.
std::vector<std::unique_ptr<Handle>> handles;

// Many causes fold into few results, so a caller that needs the exact reason has to ask
// lastCause(). The final return covers a value outside the listed causes.
std::int32_t returnValue(Cause cause) {
    switch (cause) {
    case Cause::None:
        return 0;
    case Cause::BadHandle:
    case Cause::OpenFailed:
    case Cause::BadSignature:
        return ErrorBadHandle;
    case Cause::TruncatedHeader:
    case Cause::BadHeader:
    case Cause::TruncatedData:
    case Cause::TrailingData:
    case Cause::BadHuffmanTable:
    case Cause::BadCode:
    case Cause::BadBlock:
    case Cause::ReadFailed:
        return ErrorRead;
    case Cause::WriteFailed:
        return ErrorWrite;
    case Cause::TooManyHandles:
        return ErrorNoHandles;
    case Cause::BadArgument:
        return ErrorBadValue;
    case Cause::UnknownMode:
    case Cause::UnknownMethod:
        return ErrorUnknownMode;
    }
    return ErrorBadHandle;
}

std::int32_t failWith(Cause cause, std::string detail = {}, int error = 0) {
    latestCause = cause;
    latestDetail = std::move(detail);
    latestError = error;
    return returnValue(cause);
}

std::string systemMessage(int error) { return error != 0 ? std::strerror(error) : std::string(); }

// A failure the system reported with `error`.
std::int32_t failWithError(Cause cause, int error) { return failWith(cause, systemMessage(error), error); }

// Null covers both a number outside the table and a slot emptied by LZClose. Zero has to be
// refused before the subtraction, which would otherwise wrap round.
Handle* find(std::int32_t handle) {
    if (handle <= 0 || std::size_t(handle) > handles.size()) {
        return nullptr;
    }
    return handles[std::size_t(handle) - 1].get();
}

// Takes the lowest empty slot: with slots 0 and 2 in use, the new handle is 2. When the table is
// full, the handle passed in is destroyed on return, which closes its file or drops its landing.
std::int32_t store(std::unique_ptr<Handle> handle) {
    auto free = std::find(handles.begin(), handles.end(), nullptr);
    if (free == handles.end()) {
        if (handles.size() == MaxHandles) {
            return failWith(Cause::TooManyHandles);
        }
        // The insertion may reallocate the table, so the iterator it returns replaces the old one.
        free = handles.insert(handles.end(), nullptr);
    }
    *free = std::move(handle);
    return std::int32_t(free - handles.begin()) + 1;
}

void describeOpen(OFSTRUCT* reopen, const char* path, int error) {
    if (!reopen) {
        return;
    }
    std::memset(reopen, 0, sizeof *reopen);
    // The structure is 136 bytes (8 before the path and 128 for it), which fits the one-byte
    // field.
    reopen->cBytes = sizeof *reopen;
    reopen->fFixedDisk = 1;
    reopen->nErrCode = std::uint16_t(error);
    if (path) {
        std::strncpy(reopen->szPathName, path, sizeof reopen->szPathName - 1);
        reopen->szPathName[sizeof reopen->szPathName - 1] = '\0';
    }
}

// `systemError` is the system's errno behind the failure, 0 when there is none.
std::int32_t openFailed(OFSTRUCT* reopen, const char* path, int error, Cause cause, std::string detail = {},
                        int systemError = 0) {
    // The two errors can differ: `error` fills the caller's structure, while `systemError` is what
    // lastError() gives. A damaged header reports EINVAL in the structure and 0 from lastError().
    describeOpen(reopen, path, error);
    return failWith(cause, std::move(detail), systemError);
}

// Opens a regular file and never blocks: a pipe, a device, a socket or a
// folder at the path is refused at once. Gives the descriptor, or -1 with
// the failure recorded.
int openFile(const char* path, int flags, OFSTRUCT* reopen) {
    const sys::OpenResult opened = sys::openRegularFile(path, flags);
    if (!opened.ok()) {
        // A file refused for its type may come without a system error, so one is chosen for the
        // structure: EISDIR for a folder, EINVAL for the rest.
        const int error = opened.error != 0 ? opened.error : opened.type == S_IFDIR ? EISDIR : EINVAL;
        openFailed(reopen, path, error, Cause::OpenFailed, sys::describeOpenFailure(opened), opened.error);
    }
    return opened.fd;
}

// An expanding or plain handle over `fd`, which it takes over.
std::int32_t openOver(int fd, const char* path, OFSTRUCT* reopen) {
    // The handle owns the descriptor from here on, so each early return below closes it.
    auto handle = std::make_unique<Handle>(fd);

    // Reads enough for either format to be recognised. A shorter file gives a smaller count, and
    // the parsers are told that count rather than the size asked for.
    std::ptrdiff_t headSize = handle->file.readHead(std::max(szdd::MaxHeaderSize, kwaj::FixedHeaderSize));
    const auto readFailed = [&] {
        const int error = handle->file.error();
        return openFailed(reopen, path, error, Cause::ReadFailed, systemMessage(error), error);
    };
    if (headSize < 0) {
        return readFailed();
    }

    szdd::Header header;
    Cause cause = szdd::parseHeader(handle->file.head(), std::size_t(headSize), header);
    if (cause == Cause::None) {
        // Moves past the header so that the decoder's first read starts at the compressed data. A
        // plain handle skips nothing, and so gives out the recognition bytes as the file's own
        // start.
        handle->file.skipHead(header.dataOffset);
        handle->decoder =
            std::make_unique<szdd::Decoder>(header.variant, header.expandedLength, handle->file);
        handle->expandedLength = header.expandedLength;
        HeaderFacts& facts = handle->facts;
        facts.format = header.variant == szdd::Variant::Standard ? Format::Szdd : Format::SzddQBasic;
        facts.method = header.variant == szdd::Variant::Standard ? szdd::ModeA : 0;
        facts.expandedLength = header.expandedLength;
        facts.nameChar = header.nameChar;
    } else if (kwaj::hasMagic(handle->file.head(), std::size_t(headSize))) {
        // The whole header, up to its data offset.
        if (std::size_t(headSize) >= kwaj::FixedHeaderSize) {
            headSize = handle->file.readHead(kwaj::headerSize(handle->file.head()));
            if (headSize < 0) {
                return readFailed();
            }
        }
        kwaj::Header kwajHeader;
        cause = kwaj::parseHeader(handle->file.head(), std::size_t(headSize), kwajHeader);
        if (cause == Cause::None) {
            handle->file.skipHead(kwajHeader.dataOffset);
            handle->decoder = kwaj::makeDecoder(kwajHeader, handle->file);
            // Keeps a header that states no length (-1) apart from one that states 0.
            handle->expandedLength =
                kwajHeader.expandedLength ? std::int64_t(*kwajHeader.expandedLength) : -1;
            HeaderFacts& facts = handle->facts;
            facts.format = Format::Kwaj;
            facts.method = std::uint16_t(kwajHeader.method);
            facts.expandedLength = handle->expandedLength;
            facts.hasName = (kwajHeader.flags & kwaj::HasName) != 0;
            facts.hasExtension = (kwajHeader.flags & kwaj::HasExtension) != 0;
            facts.name = kwajHeader.name;
            facts.extension = kwajHeader.extension;
            facts.hasText = (kwajHeader.flags & kwaj::HasText) != 0;
            facts.text.assign(kwajHeader.text.begin(), kwajHeader.text.end());
        }
    }
    // BadSignature means an ordinary file, which goes on as a plain handle without a decoder. Any
    // other cause comes from a recognised format and refuses the open.
    if (cause != Cause::None && cause != Cause::BadSignature) {
        return openFailed(reopen, path, EINVAL, cause);
    }

    // A full table has already been recorded by store() as TooManyHandles; the structure is only
    // given EMFILE to match.
    const std::int32_t number = store(std::move(handle));
    describeOpen(reopen, path, number < 0 ? EMFILE : 0);
    return number;
}

std::int32_t openForReading(const char* path, OFSTRUCT* reopen) {
    const int fd = openFile(path, O_RDONLY, reopen);
    if (fd < 0) {
        // openFile() has already recorded the failure with its detail, so only the result is
        // produced here; calling failWith again would erase that detail.
        return returnValue(Cause::OpenFailed);
    }
    return openOver(fd, path, reopen);
}

// A file to land at `path`, owner-only until its landing sets its mode.
// Anything but a regular file at the path (a folder, a pipe, a device, a
// socket, also behind a link) is refused, as for reading.
std::int32_t openForWriting(const char* path, OFSTRUCT* reopen) {
    // Nothing at the path is fine, as the file is to be created; an existing regular file is
    // accepted too.
    const sys::PathFacts at = sys::whatIsAt(path, sys::Links::Follow);
    if (at.found() && at.kind != sys::Kind::File) {
        return openFailed(reopen, path, at.kind == sys::Kind::Folder ? EISDIR : EINVAL, Cause::OpenFailed,
                          std::string("not a regular file but ") + sys::kindInWords(at.kind));
    }
    auto landing = std::make_unique<sys::Landing>();
    if (const int error = landing->open(path, 0600)) {
        return openFailed(reopen, path, error, Cause::OpenFailed, systemMessage(error), error);
    }
    // With no descriptor of its own, this handle can be written through its landing, but a read
    // from it fails.
    auto handle = std::make_unique<Handle>(-1);
    handle->landing = std::move(landing);
    const std::int32_t number = store(std::move(handle));
    describeOpen(reopen, path, number < 0 ? EMFILE : 0);
    return number;
}

// A plain handle's bytes, as many as asked for unless the file ends. An error
// after some bytes is held back until they have been delivered.
std::int32_t readPlain(Handle& handle, char* buffer, std::int32_t count) {
    // The held error is not cleared, so each later read of at least one byte fails the same way.
    if (handle.deferred != Cause::None) {
        return failWithError(handle.deferred, handle.file.error());
    }
    std::int32_t done = 0;
    while (done < count) {
        const std::ptrdiff_t got =
            handle.file.read(reinterpret_cast<std::uint8_t*>(buffer) + done, std::size_t(count - done));
        if (got < 0) {
            if (done == 0) {
                return failWithError(Cause::ReadFailed, handle.file.error());
            }
            // If 100 bytes are asked for and the read fails after 40, this call gives 40 and the
            // next one gives ErrorRead.
            handle.deferred = Cause::ReadFailed;
            break;
        }
        if (got == 0) {
            break;
        }
        done += std::int32_t(got);
    }
    return done;
}

}  // namespace

std::int32_t LZOpenFileA(const char* path, OFSTRUCT* reopen, std::uint16_t style) {
    if (!path) {
        return openFailed(reopen, path, EINVAL, Cause::BadArgument);
    }
    // Creation is tested as a bit, so other style bits beside it are ignored, whereas reading
    // needs the style to be exactly 0: 0x1002 creates, 0x0002 is refused.
    if (style & OF_CREATE) {
        return openForWriting(path, reopen);
    }
    if (style == OF_READ) {
        return openForReading(path, reopen);
    }
    return openFailed(reopen, path, EINVAL, Cause::BadArgument);
}

std::int32_t LZOpenDescriptor(int fd) {
    if (fd < 0) {
        return failWith(Cause::BadArgument);
    }
    // Works for a pipe as well, because the bytes read for recognition are kept and given out
    // again without seeking.
    return openOver(fd, nullptr, nullptr);
}

std::int32_t LZInit(std::int32_t handle) {
    // What a failed open gave is passed along as it is: the open's cause
    // stays the latest one.
    if (handle <= 0) {
        return ErrorBadHandle;
    }
    const Handle* entry = find(handle);
    if (!entry || entry->decoder) {
        return failWith(Cause::BadHandle);
    }
    return handle;
}

std::int32_t LZRead(std::int32_t handle, char* buffer, std::int32_t count) {
    Handle* entry = find(handle);
    if (!entry) {
        return failWith(Cause::BadHandle);
    }
    if (count < 0 || (count > 0 && !buffer)) {
        return failWith(Cause::BadArgument);
    }
    // Must come before the decoder is asked: a request for 0 bytes would give 0 and wrongly mark
    // the data as ended below.
    if (count == 0) {
        return 0;
    }
    if (!entry->decoder) {
        return readPlain(*entry, buffer, count);
    }
    const std::ptrdiff_t got =
        entry->decoder->read(reinterpret_cast<std::uint8_t*>(buffer), std::size_t(count));
    if (got < 0) {
        // Only a failed read has an errno behind it; a fault in the data is reported by its cause
        // alone.
        const Cause cause = entry->decoder->cause();
        return cause == Cause::ReadFailed ? failWithError(cause, entry->file.error()) : failWith(cause);
    }
    entry->ended = got == 0;
    return std::int32_t(got);
}

void LZClose(std::int32_t handle) {
    if (find(handle)) {
        // Empties the slot without shrinking the table, so other handles keep their numbers. The
        // number may go to the next open, so it must not be used after this.
        handles[std::size_t(handle) - 1].reset();
    }
}

std::int32_t _lwrite(std::int32_t handle, const char* buffer, std::uint32_t count) {
    Handle* entry = find(handle);
    if (!entry || entry->decoder) {
        failWith(Cause::BadHandle);
        return -1;
    }
    // The count is returned as a signed value, so anything above 2147483647 would come back
    // negative and look like a failure.
    if (count > std::uint32_t(INT32_MAX) || (count > 0 && !buffer)) {
        failWith(Cause::BadArgument);
        return -1;
    }
    const std::size_t put = entry->landing ? entry->landing->write(buffer, count)
                                           : sys::fullWrite(entry->file.fd(), buffer, count);
    if (put != count) {
        // Uses the errno the write left behind, so no other call may come between the write and
        // this line.
        failWithError(Cause::WriteFailed, errno);
        return -1;
    }
    return std::int32_t(count);
}

int LZDescriptor(std::int32_t handle) {
    const Handle* entry = find(handle);
    if (!entry) {
        return -1;
    }
    // A created file's own source holds -1, so its descriptor has to come from the landing.
    return entry->landing ? entry->landing->fd() : entry->file.fd();
}

sys::Landing* LZLanding(std::int32_t handle) {
    Handle* entry = find(handle);
    return entry ? entry->landing.get() : nullptr;
}

std::int64_t LZPaddingAfterEnd(std::int32_t handle) {
    const Handle* entry = find(handle);
    if (!entry) {
        return -1;
    }
    // The decoder's count is passed on only after a read has given 0; until then the result is 0
    // even if padding has been seen.
    return entry->decoder && entry->ended ? std::int64_t(entry->decoder->paddingAfterEnd()) : 0;
}

std::int64_t LZExpandedLength(std::int32_t handle) {
    const Handle* entry = find(handle);
    if (!entry || !entry->decoder) {
        return -1;
    }
    return entry->expandedLength;
}

bool LZHeaderFacts(std::int32_t handle, HeaderFacts& facts) {
    const Handle* entry = find(handle);
    if (!entry || !entry->decoder) {
        return false;
    }
    facts = entry->facts;
    return true;
}

Cause lastCause() { return latestCause; }

// Refers to the shared text, which the next failure replaces; copy it to keep it.
const std::string& lastDetail() { return latestDetail; }

int lastError() { return latestError; }

std::string describeLastFailure() {
    std::string text = describe(latestCause);
    if (!latestDetail.empty()) {
        text += ": " + latestDetail;
    }
    return text;
}

}  // namespace lz
