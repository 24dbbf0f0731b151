// What many tests need of the file system: a scratch folder, whole files
// written and read back, and reproducible bytes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace testsupport {

// Bytes from a generator seeded with `seed`: the same seed, the same bytes.
std::string randomBytes(std::size_t size, std::uint64_t seed);

// Writes `bytes` as the whole file at `path` (replacing it); false when that
// failed.
bool writeFile(const std::filesystem::path& path, std::string_view bytes);

// The whole file at `path`; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// The names in `folder`, hidden ones included.
std::set<std::string> namesIn(const std::filesystem::path& folder);

// How far a landing of process `pid` into `folder` has got: the length of
// the largest file that the process holds open there without its name (an
// unnamed file, or the hidden one of a file system without unnamed files);
// 0 when it holds none.
std::uintmax_t landingBytes(pid_t pid, const std::filesystem::path& folder);

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes (permissions that a test took away are given
// back first, so that nothing is left behind).
class ScratchDir {
public:
    explicit ScratchDir(const std::string& label = "test");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace testsupport
