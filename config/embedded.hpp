// Data generated into the build from config/ and icons/ (see config/embed.cmake).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quorvale {

std::string_view compiled_permissions_json();
// config/content-policy.txt, without its trailing line break.
std::string_view compiled_content_policy();

struct EmbeddedIcon {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> rgba;
};
EmbeddedIcon embedded_app_icon();

}  // namespace quorvale
