/*
 * Answers questions about a path and deletes files, turning each refusal into a thrown Failure.
 * Kill and CheckReplaceable share one check of the entry itself, then part: Kill unlinks,
 * CheckReplaceable only asks about the folder. Links are followed where the target matters (size,
 * identity) and not where the entry does (deletion). Nothing is kept between calls, so an answer
 * can be outdated by the time it is used.
 */
#include "rt/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "rt/runtime.h"
#include "sys/path_name.h"
#include "sys/path_query.h"

namespace rt {
namespace {

// The error number is a parameter, so that a refusal decided here, such as EISDIR, reads like one
// from the system.
[[noreturn]] void fail(const std::string& what, int error) {
    throw Failure(Failure::Kind::File, what + ": " + std::strerror(error));
}

// What refuses a delete of `path` other than the system itself: a missing
// path, a folder, a read-only file (checked here, so that it holds for root
// too). `what` begins the failure's text.
void refuseDelete(const std::string& path, const std::string& what) {
    const sys::PathFacts at = sys::whatIsAt(path, sys::Links::DoNotFollow);
    if (!at.found()) {
        fail(what + path, at.error);
    }
    if (at.kind == sys::Kind::Folder) {
        fail(what + path, EISDIR);
    }
    // A link's own mode does not protect it, so links skip this test. Mode 0444 has no owner write
    // bit and is refused; 0644 passes.
    if (at.kind != sys::Kind::Link && (at.mode & S_IWUSR) == 0) {
        fail(what + path, EACCES);
    }
}

}  // namespace

std::string Dir(const std::string& path) {
    const sys::PathFacts at = sys::whatIsAt(path, sys::Links::DoNotFollow);
    if (at.absent()) {
        return {};
    }
    if (!at.found()) {
        fail("Cannot look for " + path, at.error);
    }
    // The second lookup, through the link, is made only when the entry is a link.
    if (at.kind == sys::Kind::Folder ||
        (at.kind == sys::Kind::Link && sys::whatIsAt(path, sys::Links::Follow).kind == sys::Kind::Folder)) {
        return {};
    }
    return std::string(sys::nameAfterLastSeparator(path));
}

void Kill(const std::string& path) {
    refuseDelete(path, "Cannot delete ");
    if (::unlink(path.c_str()) != 0) {
        fail("Cannot delete " + path, errno);
    }
}

void CheckReplaceable(const std::string& path) {
    refuseDelete(path, "Cannot replace ");
    const std::size_t slash = path.find_last_of(sys::Separator);
    // "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x"; without the middle case the
    // root would become an empty name.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // AT_EACCESS asks for the effective user, whose rights decide real file operations; plain
    // access rules use the real one.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        fail("Cannot replace " + path, errno);
    }
}

std::int64_t FileLen(const std::string& path) {
    const sys::PathFacts at = sys::whatIsAt(path, sys::Links::Follow);
    if (!at.found()) {
        fail("File not found: " + path, at.error);
    }
    if (at.kind == sys::Kind::Folder) {
        fail("File not found: " + path, EISDIR);
    }
    return at.size;
}

std::string SpecialFile(const std::string& path) {
    // A link that leads nowhere is looked at itself, and counts as nothing.
    const sys::PathFacts target = sys::whatIsAt(path, sys::Links::Follow);
    const sys::PathFacts at = target.found() ? target : sys::whatIsAt(path, sys::Links::DoNotFollow);
    if (!at.found() || at.kind == sys::Kind::Link || at.kind == sys::Kind::File) {
        return {};
    }
    return sys::kindInWords(at.kind);
}

bool SameFile(const std::string& a, const std::string& b) {
    const sys::PathFacts first = sys::whatIsAt(a, sys::Links::Follow);
    // Requiring the first to be found keeps two missing paths from counting as the same file.
    return first.found() && sys::whatIsAt(b, sys::Links::Follow).is(first.id);
}

}  // namespace rt
