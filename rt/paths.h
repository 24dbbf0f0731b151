// The run time's file services by path: whether something is there, what it
// is, its size, whether two paths name one file, and deleting it.
//
// Every error is an rt::Failure of kind File.
#pragma once

#include <cstdint>
#include <string>

namespace rt {

// Existence test: the file name part of `path` when something other than a
// folder exists at exactly that path (hidden names and links included, a link
// to a folder excepted; no wildcard has a pattern meaning), else the empty
// text. A path that cannot be looked at (a folder on the way without search
// permission, a loop of links) is a failure, not an absence.
std::string Dir(const std::string& path);

// What is at `path` when it is not a regular file, also behind a link: "a
// folder", "a named pipe", "a device", "a socket". Empty for a regular file,
// a missing path and a link that leads nowhere.
std::string SpecialFile(const std::string& path);

// Deletes the file at `path` (a link itself, not its target). Fails when it
// cannot be deleted: a read-only file (no owner write permission, checked here
// so that it holds for root too), a folder, a missing path.
void Kill(const std::string& path);

// Fails, changing nothing, when the file at `path` could not be replaced:
// where Kill would fail, and where its folder takes no new entries (no write
// permission).
void CheckReplaceable(const std::string& path);

// Size in bytes of the file at `path`; a missing file is a failure.
std::int64_t FileLen(const std::string& path);

// True when both paths name the same existing file (also through links or
// another path to it).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace rt
