// Run-time rules of the program: the failure type, number conversions with
// banker's rounding, floor and truncating integer division.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace rt {

// A run-time failure. A routine "arms a handler" by catching it; a failure
// that no routine catches reaches main(), which reports it and ends the program.
class Failure : public std::runtime_error {
public:
    enum class Kind { File, DivisionByZero, Overflow, Invalid };
    Failure(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Nearest integer, an exact half going to the even neighbour (2.5 -> 2,
// 3.5 -> 4). A result outside the target type, or NaN, is an overflow failure.
std::int16_t CInt(double value);
std::int32_t CLng(double value);

// Floor, as a double (the result of Int keeps the argument's type).
double Int(double value);

// Integer division that truncates toward zero; division by zero fails.
std::int32_t IntDiv(std::int32_t dividend, std::int32_t divisor);

}  // namespace rt
