// The window library's one exported function (window_entry.h).
#include "app/window_entry.h"

#include <string>
#include <vector>

#include "app/window_start.h"

extern "C" __attribute__((visibility("default"))) int farvelo_window_main(const FarveloWindowStart* start) {
    const std::vector<std::string> toolkitOptions(start->toolkitOptions,
                                                  start->toolkitOptions + start->toolkitOptionCount);
    return startup::runWindow(start->program, start->file, toolkitOptions);
}
