#include "progress/progress.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "rt/runtime.h"

namespace General {
namespace {

constexpr std::uint32_t Navy = 0x800000;  // &H00BBGGRR
constexpr std::uint32_t White = 0xFFFFFF;

// A whole number as the run time writes it: decimal, a minus sign when
// negative, no leading blank, exponent form only beyond 15 digits. The bar's
// numbers, whole and short, go the direct way; printf's, which the rest
// takes, costs more than the rest of an unchanged bar's drawing.
std::string wholeNumberText(double value) {
    constexpr double Beyond15Digits = 1e15;
    char text[32];
    if (value == std::trunc(value) && std::abs(value) < Beyond15Digits &&
        !(value == 0 && std::signbit(value))) {
        const auto end = std::to_chars(text, text + sizeof text, static_cast<long long>(value)).ptr;
        return std::string(text, end);
    }
    std::snprintf(text, sizeof text, "%.15G", value);
    return text;
}

}  // namespace

void DrawProgress(platform::PictureBox& box, float percent, std::optional<int>) {
    box.setForeColor(Navy);
    box.setBackColor(White);

    const double v = rt::Int(static_cast<double>(percent) + 0.5);
    const std::string text = wholeNumberText(v) + "%";
    const std::int16_t tw = rt::CInt(box.TextWidth(text));
    const std::int16_t th = rt::CInt(box.TextHeight(text));
    const double w = box.Width();
    const double h = box.Height();
    // The outer size centres the text, so it sits half a border width right
    // of and below the centre of the drawing area.
    const std::int16_t x = rt::CInt(w / 2 - tw / 2.0);
    const std::int16_t y = rt::CInt(h / 2 - th / 2.0);

    box.setDrawMode(platform::vbCopyPen);
    box.FillRect(x, y, rt::CInt(x + tw), rt::CInt(y + th), box.BackColor());
    box.setCurrentX(x);
    box.setCurrentY(y);
    box.Print(text);

    // Under the not-xor pen the navy bar turns white to navy and the navy
    // text under it to white; a white pen changes nothing.
    box.setDrawMode(platform::vbNotXorPen);
    if (percent > 0) {
        const float right = static_cast<float>(w * v / 100);
        box.FillRect(0, 0, right, h, box.ForeColor());
    } else {
        box.FillRect(0, 0, w, h, box.BackColor());
    }
    box.Refresh();
}

}  // namespace General
