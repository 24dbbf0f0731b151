// Asks the Wayland compositor of WAYLAND_DISPLAY what the program asks it
// before its toolkit starts, and prints the answer:
//   decorations: yes|no|unknown
//   scales X clients: yes|no
// With a count N, asks N times over (to time the question from outside) and
// prints the last answer.
#include <cstdio>
#include <cstdlib>

#include "desktop/compositor_offer.h"

int main(int argc, char** argv) {
    const int times = argc > 1 ? std::atoi(argv[1]) : 1;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    platform::CompositorAnswer answer;
    for (int i = 0; i < times; ++i) {
        answer = platform::askCompositor(display ? display : "");
    }
    const char* decorations = answer.decorations == platform::CompositorOffer::Decorations     ? "yes"
                              : answer.decorations == platform::CompositorOffer::NoDecorations ? "no"
                                                                                                : "unknown";
    std::printf("decorations: %s\nscales X clients: %s\n", decorations, answer.scalesXClients ? "yes" : "no");
    return 0;
}
