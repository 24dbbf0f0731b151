#include "tests/support/files.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

namespace testsupport {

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
