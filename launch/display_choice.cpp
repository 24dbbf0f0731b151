/*
 * Gathers four environment variables and the arguments into one setting, derives a Qt platform
 * list from it, and writes the list back to the environment, where Qt looks for it. The decision
 * returns early, without the compositor being asked, when a platform is already named or the
 * session lacks one of the two displays. The answer travels out of the callback through a captured
 * optional, which stays empty when the question was not reached.
 */
#include "launch/display_choice.h"

#include <cstdlib>

namespace platform {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Qt takes its options with one dash or two.
bool namesPlatform(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "-platform" || argument == "--platform") {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string chosenPlatform(const DisplaySetting& setting, const std::function<CompositorAnswer()>& ask) {
    if (!setting.qpaPlatform.empty() || namesPlatform(setting.arguments)) {
        return {};
    }
    const bool wayland = !setting.waylandDisplay.empty() || setting.sessionType == "wayland";
    if (!wayland || setting.x11Display.empty()) {
        return {};
    }
    const CompositorAnswer answer = ask();
    const bool native = answer.decorations == CompositorOffer::Decorations ||
                        (answer.decorations == CompositorOffer::NoDecorations && answer.scalesXClients);
    return native ? "wayland;xcb" : "xcb;wayland";
}

std::optional<CompositorAnswer> chooseDisplay(int argc, char** argv) {
    // The program's own name is skipped; with an argc of 0 both ends of the range are argv and the
    // list is empty.
    const DisplaySetting setting{environment("QT_QPA_PLATFORM"), environment("WAYLAND_DISPLAY"),
                                 environment("XDG_SESSION_TYPE"), environment("DISPLAY"),
                                 std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc)};
    std::optional<CompositorAnswer> asked;
    const std::string platform = chosenPlatform(setting, [&setting, &asked] {
        // A connection handed over as WAYLAND_SOCKET can be taken only once,
        // and it is the toolkit's.
        asked = environment("WAYLAND_SOCKET").empty() ? askCompositor(setting.waylandDisplay) : CompositorAnswer{};
        return *asked;
    });
    // Overwriting matters where the variable is set but empty, which environment() cannot tell
    // from unset.
    if (!platform.empty()) {
        ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    }
    return asked;
}

}  // namespace platform
