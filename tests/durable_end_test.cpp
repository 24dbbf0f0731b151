// The end the window's jobs share (transfer/durable_end.h): once it has
// returned, landed or failed, the process holds nothing of the file but the
// landing's own descriptor, even while the thread that synced it has not yet
// ended (held there by the fault seam).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "rt/runtime.h"
#include "sys/landing.h"
#include "tests/support/files.h"
#include "tests/support/injected_faults.h"
#include "transfer/durable_end.h"

namespace fs = std::filesystem;

namespace {

// A window that is never closed.
class OpenWindow : public transfer::JobWindow {
public:
    void ShowInputs(const bool&) override {}
    bool closeRequested() const override { return false; }
    void setStatus(const std::string&) override {}
};

// How many descriptors of this process are open on the file `file`
// (device and inode) describes, whatever its name, or none.
int descriptorsOn(const struct stat& file) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        struct stat open {};
        if (::stat(entry.path().c_str(), &open) == 0 && open.st_dev == file.st_dev && open.st_ino == file.st_ino) {
            ++count;
        }
    }
    return count;
}

struct EndCase {
    const char* name;
    int syncError;  // the final sync fails with this errno, 0 for none
};

class DurableEnd : public testing::TestWithParam<EndCase> {};

TEST_P(DurableEnd, LeavesNoDescriptorOnTheFileOnceItHasReturned) {
    const testsupport::ScratchDir scratch("durable-end");
    const fs::path path = scratch / "landed.bin";
    sys::Landing landing;
    ASSERT_EQ(landing.open(path.string(), 0644), 0);
    const std::string data = testsupport::randomBytes(100000, 3);
    ASSERT_EQ(landing.write(data.data(), data.size()), data.size());
    struct stat file {};
    ASSERT_EQ(::fstat(landing.fd(), &file), 0);

    const testsupport::InjectedFaults faults({.syncError = GetParam().syncError, .holdSyncEnd = true});
    const OpenWindow window;
    bool landed = false;
    try {
        landed = transfer::landKeepingAlive(landing, path.string(), sys::Naming::New, window, [] {});
    } catch (const rt::Failure&) {
    }
    EXPECT_EQ(landed, GetParam().syncError == 0);
    // The sync's thread has told its end and waits before its own.
    ASSERT_TRUE(sys::syncEndGate().waitForArrival(std::chrono::seconds(30)));
    EXPECT_EQ(descriptorsOn(file), 1) << "only the landing's own";
    landing.abandon();
    EXPECT_EQ(descriptorsOn(file), 0);
    EXPECT_EQ(fs::exists(path), landed);
}

const EndCase endCases[] = {
    {"Landed", 0},
    {"SyncFails", EIO},
};

INSTANTIATE_TEST_SUITE_P(Table, DurableEnd, testing::ValuesIn(endCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
