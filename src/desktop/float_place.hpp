// Where floating readers go on the desktop and which one lies under a point.
// Positions and sizes are physical pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.hpp"
#include "lib/documents/document.hpp"

namespace quorvale {

inline constexpr int kCascadeStep = 28;  // logical pixels

// The shift of a new window when `open_windows` floating readers exist:
// (n mod 8) steps, times the scale factor, cut toward zero.
int cascade_offset(std::size_t open_windows, double scale);

// A coordinate sum kept within the signed 32-bit range.
int clamp_add(std::int64_t a, std::int64_t b);

// The point lies in the outer rectangle: left <= x < left + width, top <= y < top + height.
bool point_in(const framework::WindowState& state, int x, int y);

// The first label of `focus_order`, walked from its most recently focused
// end, other than `caller`, whose window is shown, not minimized, and holds
// the point. `query` answers nothing for a window that is gone.
using WindowQuery = std::function<std::optional<framework::WindowState>(const std::string& label)>;
std::optional<std::string> pick_float_window(const std::vector<std::string>& focus_order, const std::string& caller,
                                             int x, int y, const WindowQuery& query);

// The opaque colour a new floating reader shows before its page paints.
std::string float_window_background(const Document& document);

}  // namespace quorvale
