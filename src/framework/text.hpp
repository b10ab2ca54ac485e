// Small byte-level text helpers shared by the framework and the program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace framework {

// Only ASCII letters change; other bytes (UTF-8 included) stay as they are.
std::string ascii_lower(std::string_view text);

// 0-15 for a hexadecimal digit, -1 for anything else.
int hex_value(char c);

// "%2F" -> "/"; a "%" not followed by two hexadecimal digits is an error.
std::optional<std::string> percent_decode(std::string_view text);

// The system's message for an error number, followed by " (os error N)".
std::string os_error_text(int code);

}  // namespace framework
