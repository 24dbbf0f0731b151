#include <gtest/gtest.h>

#include <limits>

#include "rt/runtime.h"

namespace {

struct ConversionCase {
    const char* name;
    double value;
    bool fits;
    int expected;
};

class CIntCase : public testing::TestWithParam<ConversionCase> {};

TEST_P(CIntCase, RoundsHalvesToEvenAndFailsOutOfRange) {
    const ConversionCase& c = GetParam();
    if (c.fits) {
        EXPECT_EQ(rt::CInt(c.value), c.expected);
    } else {
        EXPECT_THROW(rt::CInt(c.value), rt::Failure);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CIntCase,
    testing::Values(
        ConversionCase{"half_down_to_even", 2.5, true, 2}, ConversionCase{"half_up_to_even", 3.5, true, 4},
        ConversionCase{"negative_half", -2.5, true, -2}, ConversionCase{"below_half", 2.49, true, 2},
        ConversionCase{"above_half", 2.51, true, 3}, ConversionCase{"largest", 32767.4, true, 32767},
        ConversionCase{"rounds_out_of_range", 32767.5, false, 0},
        ConversionCase{"smallest", -32768.5, true, -32768}, ConversionCase{"too_small", -32769, false, 0},
        ConversionCase{"not_a_number", std::numeric_limits<double>::quiet_NaN(), false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CLng, RoundsHalvesToEvenOverTheWholeRange) {
    EXPECT_EQ(rt::CLng(7215.5), 7216);
    EXPECT_EQ(rt::CLng(7214.5), 7214);
    EXPECT_EQ(rt::CLng(-0.5), 0);
    EXPECT_EQ(rt::CLng(2147483647.0), 2147483647);
    EXPECT_THROW(rt::CLng(2147483648.0), rt::Failure);
    EXPECT_THROW(rt::CLng(-2147483649.0), rt::Failure);
}

TEST(IntAndIntegerDivision, FloorAndTruncationTowardZero) {
    EXPECT_EQ(rt::Int(42.99), 42.0);
    EXPECT_EQ(rt::Int(-3.01), -4.0);
    EXPECT_EQ(rt::IntDiv(7215, 2), 3607);
    EXPECT_EQ(rt::IntDiv(-5, 2), -2);
    EXPECT_EQ(rt::IntDiv(-7215, 2), -3607);
    EXPECT_THROW(rt::IntDiv(1, 0), rt::Failure);
}

}  // namespace
