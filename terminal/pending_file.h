// Expanded files on their way to their names, landed in batches.
//
// Each file is written into a file with no name in its destination folder
// (sys::Landing), its writeback started as it is written. The files wait in a
// batch, whatever their folders; landing the batch syncs every file's data
// (in a child process, so that an interrupt ends the program at once: no
// signal stops a sync in progress, nor can a process end before such a call
// has returned; many files on one journalling file system with one sync of
// that file system), names each file whose data is on the disk, and then
// syncs each of their folders once, and the folders that hold a folder made
// for them. Many small files so cost one pass of the disk, not two waits
// each, and no name comes before its data is durable. An interrupt leaves nothing:
// an unnamed file goes with the process, and the handlers remove the hidden
// files of a file system that has no unnamed ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sys/durable.h"
#include "sys/landing.h"
#include "sys/path_query.h"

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
        sys::FileId folder;  // the folder it lands in (the landing's)
        std::string name;    // the name it lands as, in the folder
        bool replace = false;
        std::size_t input = 0;    // which of the run's inputs it comes from
        std::string source;       // that input, as the run shows it
        std::string shown;        // where it lands, as the run shows it
        std::uint64_t bytes = 0;  // its length
        // What went wrong with the input, when this is what a damaged file gave.
        std::optional<std::string> fault;
        // After the landing: 0, or the errno value of the step that failed;
        // named tells whether it had got its name (the folder's sync failed).
        int error = 0;
        bool named = false;
    };

    // A batch lands once it holds this many files (fewer where the
    // descriptors they hold, two each, would run out), or this many bytes
    // (the writeback's bound), so that its dirty data stays bounded too.
    static constexpr std::size_t MaxFiles = 1024;
    static constexpr std::uint64_t MaxBytes = sys::Writeback::Bound;

    // Takes a file whose bytes have all been written.
    void add(File file);
    // A folder whose entries go on the disk with the next batch's: the one
    // that holds a folder just made for the files to come. Kept open (a
    // duplicate of `fd`) until then.
    void syncWithNextBatch(int fd);
    bool full() const { return files_.size() >= maxFiles_ || bytes_ >= MaxBytes; }
    bool empty() const { return files_.empty(); }
    // Whether a file waiting lands as `name` in `folder`.
    bool holds(const sys::FileId& folder, const std::string& name) const;

    // Lands the batch and gives its files, in the order they came, each with
    // how it ended; the batch is empty afterwards.
    std::vector<File> land();

    // `descriptors`: how many descriptors the process may hold.
    explicit PendingFiles(std::size_t descriptors);
    ~PendingFiles();
    PendingFiles(const PendingFiles&) = delete;
    PendingFiles& operator=(const PendingFiles&) = delete;

private:
    std::vector<File> files_;
    std::vector<std::pair<sys::FileId, int>> alsoSynced_;  // held by syncWithNextBatch, each folder once
    std::uint64_t bytes_ = 0;
    std::size_t maxFiles_;
};

}  // namespace terminal
