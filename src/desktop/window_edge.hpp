// The window edge colour the page asks for, and bringing the main window forward.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "framework/app.hpp"

namespace quorvale {

// "#1a2B3c", "##1a2b3c" or "1a2b3c" -> 0x003c2b1a (red in the lowest byte);
// anything else -> nullopt.
std::optional<std::uint32_t> parse_edge_colour(std::string_view text);

// Our windows draw their own chrome edge to edge: GTK leaves no system frame
// strip to colour and no border to clear, so these keep the meaning (the
// window shows the page's colour at its edge) without a system call.
void remove_window_border_color(framework::App& app, const std::string& label);

framework::Json set_window_edge_body(framework::App& app, const framework::Invocation& invocation);
framework::Json reveal_main_body(framework::App& app, const framework::Invocation& invocation);

// Unminimise, show and focus, in this order; each failure is ignored.
void bring_forward(framework::App& app, const std::string& label);

}  // namespace quorvale
