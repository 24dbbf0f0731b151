// Expanded files on their way to their names, landed in batches.
//
// Each file is written into a file with no name in the destination folder
// (sys::Landing), its writeback started as it is written. The files wait in
// a batch; landing the batch syncs every file's data (in a child process, so
// that an interrupt ends the program at once: no signal stops a sync in
// progress, nor can a process end before such a call has returned), names
// each file whose data is on the disk, and then syncs the folder once. Many small files so cost one
// pass of the disk, not two waits each, and no name comes before its data is
// durable. An interrupt leaves nothing: an unnamed file goes with the
// process, and the handlers remove the hidden files of a file system that
// has no unnamed ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sys/durable.h"
#include "sys/landing.h"

namespace terminal {

// Installs the interrupt handlers (SIGINT, SIGTERM, SIGHUP, SIGPIPE) once,
// for those the caller has not chosen to ignore: they remove the hidden
// files of the landings not yet named and end the program at once, with the
// signal's own status.
void endAtOnceOnInterrupt();

class PendingFiles {
public:
    // A file waiting for its landing, and then how it ended.
    struct File {
        std::unique_ptr<sys::Landing> landing;
        std::string name;  // the name it lands as, in the folder
        bool replace = false;
        std::size_t input = 0;    // which of the run's inputs it comes from
        std::uint64_t bytes = 0;  // its length
        // What went wrong with the input, when this is what a damaged file gave.
        std::optional<std::string> fault;
        // After the landing: 0, or the errno value of the step that failed;
        // named tells whether it had got its name (the folder's sync failed).
        int error = 0;
        bool named = false;
    };

    // A batch lands once it holds this many files, or this many bytes (the
    // writeback's bound), so that its dirty data stays bounded too.
    static constexpr std::size_t MaxFiles = 128;
    static constexpr std::uint64_t MaxBytes = sys::Writeback::Bound;

    // `folder` is the open destination folder; it must outlive this object.
    explicit PendingFiles(int folder) : folder_(folder) {}

    // Takes a file whose bytes have all been written.
    void add(File file);
    bool full() const { return files_.size() >= MaxFiles || bytes_ >= MaxBytes; }
    bool empty() const { return files_.empty(); }
    // Whether a file waiting lands as `name`.
    bool holds(const std::string& name) const;

    // Lands the batch and gives its files, in the order they came, each with
    // how it ended; the batch is empty afterwards.
    std::vector<File> land();

private:
    int folder_;
    std::vector<File> files_;
    std::uint64_t bytes_ = 0;
};

}  // namespace terminal
