// The two open dialogs: Markdown files to read, and files for the shelf.
#pragma once

#include <optional>
#include <string>

#include "framework/app.hpp"
#include "framework/command.hpp"

namespace quorvale {

// Page command `open_markdown_files`: a FileBatch of the chosen files. It
// answers no error of its own; every failure is a line of `errors`.
framework::Json open_markdown_files_body(framework::App& app, const framework::Invocation& invocation);

// Page command `pick_shelf_files`: the chosen paths, unread.
framework::Json pick_shelf_files_body(framework::App& app, const framework::Invocation& invocation);

// A local path for a "file:" URL whose host is empty or "localhost";
// nothing for any other text.
std::optional<std::string> file_url_to_path(const std::string& url);

}  // namespace quorvale
