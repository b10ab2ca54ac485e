/*
 * Computes window offsets, picks the window under a point and chooses an opening colour, all from
 * the arguments alone with no state kept. The window pick takes focus order and a query callback
 * from its caller, so it needs no access to real windows.
 */
#include "desktop/float_place.hpp"

#include <cmath>
#include <limits>

namespace quorvale {

int cascade_offset(std::size_t open_windows, double scale) {
    // Written as a negated test so that NaN, which fails every comparison, also falls back to 1.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
    // With 9 windows at scale 1.5 the remainder is 1, giving 28 * 1.5 = 42; the eighth window
    // onward starts again from no shift.
    const double offset = std::trunc(static_cast<double>((open_windows % 8) * kCascadeStep) * scale);
    return static_cast<int>(std::min(offset, static_cast<double>(std::numeric_limits<int>::max())));
}

int clamp_add(std::int64_t a, std::int64_t b) {
    const std::int64_t sum = a + b;
    if (sum > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (sum < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<int>(sum);
}

bool point_in(const framework::WindowState& s, int x, int y) {
    // Widened to 64 bits so that adding the width or height cannot overflow near the int limit.
    const std::int64_t left = s.x, top = s.y;
    return left <= x && x < left + s.width && top <= y && y < top + s.height;
}

std::optional<std::string> pick_float_window(const std::vector<std::string>& focus_order, const std::string& caller,
                                             int x, int y, const WindowQuery& query) {
    for (auto label = focus_order.rbegin(); label != focus_order.rend(); ++label) {
        if (*label == caller) continue;
        const auto state = query(*label);
        if (!state || state->minimized || !state->visible) continue;
        if (point_in(*state, x, y)) return *label;
    }
    return std::nullopt;
}

std::string float_window_background(const Document& document) {
    // The reading style is tested before the tone, so tone matters only when no listed style
    // matches.
    const bool dark = document.theme == "dark";
    const std::string& reading = document.reading;
    if (reading == "grid") return dark ? "#0E0E0E" : "#FFFFFF";
    if (reading == "typewriter") return "#F1EBDD";
    if (reading == "screenplay") return dark ? "#141414" : "#FFFFFF";
    if (reading == "terminal") return "#0C110F";
    if (reading == "academic") return "#E4E5E7";
    if (document.tone == "paper") return dark ? "#1D1B18" : "#FFFEFB";
    return dark ? "#181818" : "#FFFFFF";
}

}  // namespace quorvale
