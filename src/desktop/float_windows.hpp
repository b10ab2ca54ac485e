// Floating reader windows: their page commands, their creation, and what the
// window event handler does for them.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "desktop/float_registry.hpp"
#include "framework/app.hpp"
#include "lib/documents/document.hpp"

namespace quorvale {

inline constexpr const char* kTitleSuffix = " \xC2\xB7 Quorvale";
inline constexpr std::size_t kMaxTitleBytes = 1024;

// Builds a hidden floating reader for the document, at `at` (physical
// pixels, the outer corner) or cascaded from the centre. The caller has
// registered it (`begin_window`); a failure takes it out of the registry.
// `moved_from`: the document is a layer that left that window (empty: left
// a window that refused it), so it is given back should the new window go
// before its page takes it.
// Throws CommandError ("Already open", or the framework's text).
void create_float_window(framework::App& app, const Document& document,
                         std::optional<std::pair<int, int>> at = std::nullopt,
                         std::optional<std::string> moved_from = std::nullopt);

// The `file` of a "quorvale://float-add" payload.
framework::Json float_file_value(const Document& document);

// The floating reader under a physical point, the caller excluded.
std::optional<std::string> float_window_at(framework::App& app, int x, int y, const std::string& caller);

// Takes the drop-target mark away, telling the marked window.
void clear_float_hover(framework::App& app);

// Window events of floating readers that concern the registry.
void on_float_focused(const std::string& label);
void on_float_destroyed(framework::App& app, const std::string& label);

// Puts the floating-reader commands into the command table and lets the
// watch set read the layers' paths.
void install_float_commands();

}  // namespace quorvale
