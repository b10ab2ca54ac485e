// The content-security policy every page of the asset set is served with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/assets.hpp"

namespace quorvale {

// The bodies of the inline scripts (those without src) of an HTML text.
std::vector<std::string> inline_scripts(std::string_view html);

// "'sha256-" + base64 of the SHA-256 of the text + "'".
std::string script_hash(std::string_view script);

// The policy text (config/content-policy.txt) with the hashes of every
// inline script of the asset set's HTML files added to its script-src.
std::string content_security_policy(std::string_view policy, const framework::AssetSet& assets);

}  // namespace quorvale
