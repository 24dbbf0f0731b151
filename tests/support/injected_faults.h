// The faults a test injects into the layers that write files
// (sys/faults.h), for the span of a scope. At its end whatever a gate holds
// is let go, and nothing is injected any more.
#pragma once

#include "sys/faults.h"

namespace testsupport {

class InjectedFaults {
public:
    explicit InjectedFaults(const sys::Faults& faults) {
        sys::clearFaults();
        sys::faults() = faults;
    }
    ~InjectedFaults() {
        sys::syncGate().open();
        sys::writeGate().open();
        sys::writebackGate().open();
        sys::syncEndGate().open();
        sys::clearFaults();
    }
    InjectedFaults(const InjectedFaults&) = delete;
    InjectedFaults& operator=(const InjectedFaults&) = delete;
};

}  // namespace testsupport
