// The shell's one handler for native window events.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace quorvale {

void on_window_event(framework::App& app, const std::string& label, const framework::WindowEvent& event);

// The first path whose file name has the extension "md" or "markdown" (ASCII
// letters in any case); a name whose only dot is its first character has none.
std::optional<std::string> first_markdown_path(const std::vector<std::string>& paths);

}  // namespace quorvale
