#include "desktop/compositor_offer.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// The global through which a compositor offers to draw its clients' title
// bars (the xdg-decoration protocol).
constexpr const char* DecorationManager = "zxdg_decoration_manager_v1";
// The versions bound: what is read here is in the first ones (version 3 of
// xdg-output ends an output's description with wl_output.done instead of its
// own, which matters not: a round trip waits for both).
constexpr std::uint32_t OutputVersion = 2;
constexpr std::uint32_t OutputManagerVersion = 3;

// One output: its current mode in device pixels and its transform
// (wl_output), its size in the compositor's logical pixels (xdg-output).
struct Output {
    wl_output* output = nullptr;
    zxdg_output_v1* logical = nullptr;
    std::int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
    std::int32_t modeWidth = 0;
    std::int32_t modeHeight = 0;
    std::int32_t logicalWidth = 0;
    std::int32_t logicalHeight = 0;

    // Smaller in logical pixels than in device ones: the compositor lays it
    // out at a scale above 1. The mode is the panel's own way up, the
    // logical size the desktop's: a quarter turn swaps them.
    bool scaled() const {
        const bool turned = transform % 2 == 1;  // 90 and 270, flipped or not
        const std::int32_t width = turned ? logicalHeight : logicalWidth;
        const std::int32_t height = turned ? logicalWidth : logicalHeight;
        return width > 0 && height > 0 && width < modeWidth && height < modeHeight;
    }
};

// A global as the registry announced it.
struct Global {
    std::uint32_t name;
    std::uint32_t version;
};

// What the compositor has said. It announces every global before it answers
// a sync, and describes a bound object before it answers a later one.
struct Question {
    bool decorations = false;
    std::vector<Global> outputs;
    Global outputManager{0, 0};
    bool synced = false;
};

void announced(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto* question = static_cast<Question*>(data);
    if (std::strcmp(interface, DecorationManager) == 0) {
        question->decorations = true;
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        question->outputs.push_back({name, version});
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
        question->outputManager = {name, version};
    }
}
void withdrawn(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener RegistryListener{announced, withdrawn};

void outputGeometry(void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    const char*, const char*, std::int32_t transform) {
    static_cast<Output*>(data)->transform = transform;
}
void outputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        static_cast<Output*>(data)->modeWidth = width;
        static_cast<Output*>(data)->modeHeight = height;
    }
}
void outputDone(void*, wl_output*) {}
void outputScale(void*, wl_output*, std::int32_t) {}
void outputName(void*, wl_output*, const char*) {}
void outputDescription(void*, wl_output*, const char*) {}
const wl_output_listener OutputListener{outputGeometry, outputMode,        outputDone,
                                        outputScale,    outputName,        outputDescription};

void logicalPosition(void*, zxdg_output_v1*, std::int32_t, std::int32_t) {}
void logicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
    static_cast<Output*>(data)->logicalWidth = width;
    static_cast<Output*>(data)->logicalHeight = height;
}
void logicalDone(void*, zxdg_output_v1*) {}
void logicalName(void*, zxdg_output_v1*, const char*) {}
void logicalDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener LogicalListener{logicalPosition, logicalSize, logicalDone, logicalName,
                                              logicalDescription};

void done(void* data, wl_callback*, std::uint32_t) { static_cast<Question*>(data)->synced = true; }
const wl_callback_listener SyncListener{done};

// Reads and handles the compositor's events until the sync is answered or
// the deadline has passed; false on a timeout or a broken connection.
bool waitForSync(wl_display* display, const Question& question, Clock::time_point deadline) {
    while (!question.synced) {
        if (wl_display_prepare_read(display) != 0) {
            // Events already read wait to be handled first.
            if (wl_display_dispatch_pending(display) < 0) {
                return false;
            }
            continue;
        }
        if (wl_display_flush(display) < 0) {
            wl_display_cancel_read(display);
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd connection{wl_display_get_fd(display), POLLIN, 0};
        if (left <= 0 || ::poll(&connection, 1, static_cast<int>(left)) <= 0) {
            wl_display_cancel_read(display);
            return false;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
            return false;
        }
    }
    return true;
}

// One round trip: true once the compositor has answered everything asked
// before it.
bool roundTrip(wl_display* display, Question& question, Clock::time_point deadline) {
    question.synced = false;
    wl_callback* sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &SyncListener, &question);
    const bool answered = waitForSync(display, question, deadline);
    wl_callback_destroy(sync);
    return answered;
}

// Binds every output and its logical description, and learns whether the
// compositor scales any of them, in one more round trip.
bool scalesAnOutput(wl_display* display, wl_registry* registry, Question& question, Clock::time_point deadline) {
    if (question.outputManager.name == 0 || question.outputs.empty()) {
        return false;
    }
    auto* manager = static_cast<zxdg_output_manager_v1*>(
        wl_registry_bind(registry, question.outputManager.name, &zxdg_output_manager_v1_interface,
                         std::min(question.outputManager.version, OutputManagerVersion)));
    std::vector<std::unique_ptr<Output>> outputs;
    for (const Global& global : question.outputs) {
        auto output = std::make_unique<Output>();
        output->output = static_cast<wl_output*>(
            wl_registry_bind(registry, global.name, &wl_output_interface, std::min(global.version, OutputVersion)));
        wl_output_add_listener(output->output, &OutputListener, output.get());
        output->logical = zxdg_output_manager_v1_get_xdg_output(manager, output->output);
        zxdg_output_v1_add_listener(output->logical, &LogicalListener, output.get());
        outputs.push_back(std::move(output));
    }
    const bool answered = roundTrip(display, question, deadline);
    bool scaled = false;
    for (const auto& output : outputs) {
        scaled = scaled || (answered && output->scaled());
        zxdg_output_v1_destroy(output->logical);
        wl_output_destroy(output->output);
    }
    zxdg_output_manager_v1_destroy(manager);
    return scaled;
}

}  // namespace

CompositorAnswer askCompositor(const std::string& name, int waitMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    wl_display* display = wl_display_connect(name.empty() ? nullptr : name.c_str());
    if (!display) {
        return {};
    }
    Question question;
    CompositorAnswer answer;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, &question);
    if (roundTrip(display, question, deadline)) {
        answer.decorations = question.decorations ? CompositorOffer::Decorations : CompositorOffer::NoDecorations;
        answer.scalesXClients = scalesAnOutput(display, registry, question, deadline);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return answer;
}

}  // namespace platform
