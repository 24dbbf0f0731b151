#include "rt/runtime.h"

#include <cmath>
#include <limits>

namespace rt {
namespace {

template <typename T>
T roundHalfEven(double value, const char* name) {
    if (std::isnan(value)) {
        throw Failure(Failure::Kind::Overflow, std::string("Overflow nella conversione di NaN in ") + name);
    }
    // nearbyint honours the default rounding mode, round-to-nearest-even.
    const double r = std::nearbyint(value);
    if (r < static_cast<double>(std::numeric_limits<T>::min()) ||
        r > static_cast<double>(std::numeric_limits<T>::max())) {
        throw Failure(Failure::Kind::Overflow, std::string("Overflow nella conversione in ") + name);
    }
    return static_cast<T>(r);
}

}  // namespace

std::int16_t CInt(double value) { return roundHalfEven<std::int16_t>(value, "Integer"); }

std::int32_t CLng(double value) { return roundHalfEven<std::int32_t>(value, "Long"); }

double Int(double value) { return std::floor(value); }

std::int32_t IntDiv(std::int32_t dividend, std::int32_t divisor) {
    if (divisor == 0) {
        throw Failure(Failure::Kind::DivisionByZero, "Divisione per zero");
    }
    if (dividend == std::numeric_limits<std::int32_t>::min() && divisor == -1) {
        throw Failure(Failure::Kind::Overflow, "Overflow nella divisione intera");
    }
    return dividend / divisor;  // C++ division truncates toward zero
}

}  // namespace rt
