// An expanded file on its way to its name: written under a temporary name in
// the destination folder, and given its final name only once it is complete
// and on the disk. An interrupt (SIGINT, SIGTERM, SIGHUP, SIGPIPE) removes the
// temporary file before the program ends, so no partial file is ever left
// under a name a user would take for the expanded one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace terminal {

// Installs the interrupt handlers once; they remove the pending temporary
// file, if any, and end the program with the signal's own status.
void removePendingFileOnInterrupt();

class PendingFile {
public:
    // `folder` is an open descriptor of the destination folder; it must
    // outlive this object.
    explicit PendingFile(int folder) : folder_(folder) {}
    ~PendingFile() { discard(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the temporary file, a new file with the mode a new file gets,
    // named after `name` and hidden. Gives 0 or the errno value.
    int create(const std::string& name);

    // Writes all `size` bytes; gives 0 or the errno value. Starts the disk's
    // writing as it goes, so that the wait for the disk at the end is short.
    int write(const std::uint8_t* data, std::size_t size);

    // Waits until the data is on the disk, closes the file and gives it
    // `name` in the folder: when `replace`, in place of a file of that name;
    // otherwise EEXIST if one has appeared meanwhile. Then waits until the
    // folder's entry is on the disk. Gives 0 or the errno value; on failure
    // the temporary file is removed, unless it already has its name (named()).
    int commit(const std::string& name, bool replace);
    // Whether commit() gave the file its name.
    bool named() const { return named_; }

    // Removes the temporary file, if there is one.
    void discard();

    std::uint64_t written() const { return written_; }

private:
    int folder_;
    int fd_ = -1;
    std::string temporary_;
    std::uint64_t written_ = 0;
    bool named_ = false;
    std::uint64_t flushedTo_ = 0;  // the disk's writing has been started up to here
};

}  // namespace terminal
