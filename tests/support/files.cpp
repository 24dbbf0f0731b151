#include "tests/support/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

namespace testsupport {

std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::uintmax_t landingBytes(pid_t pid, const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    const std::string prefix = fs::weakly_canonical(folder, error).string() + "/";
    const fs::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
    std::uintmax_t most = 0;
    for (const auto& entry : fs::directory_iterator(descriptors, error)) {
        std::error_code linkError;
        const std::string target = fs::read_symlink(entry.path(), linkError).string();
        if (linkError || target.rfind(prefix, 0) != 0) {
            continue;
        }
        const std::string name = target.substr(prefix.size());
        const bool unnamed = name.starts_with("#") && name.ends_with(" (deleted)");
        const bool hidden = name.starts_with(".") && name.ends_with("~");
        if (name.find('/') != std::string::npos || !(unnamed || hidden)) {
            continue;
        }
        struct stat status {};
        if (::stat(entry.path().c_str(), &status) == 0) {
            most = std::max(most, static_cast<std::uintmax_t>(status.st_size));
        }
    }
    return most;
}


std::string randomBytes(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t r = random();
        std::memcpy(data.data() + i, &r, std::min<std::size_t>(8, size - i));
    }
    return data;
}

bool writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ScratchDir::ScratchDir(const std::string& label) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("farvelo-" + label + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data())) {
        path_ = pattern;
    }
}

namespace {

// Gives every folder under `folder` back its owner's permissions, each before
// it is listed.
void restorePermissions(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (fs::directory_iterator entry(folder, ignored), end; !ignored && entry != end;
         entry.increment(ignored)) {
        if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) {
            restorePermissions(entry->path());
        }
    }
}

}  // namespace

ScratchDir::~ScratchDir() {
    if (path_.empty()) {
        return;
    }
    restorePermissions(path_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace testsupport
