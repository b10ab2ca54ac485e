// The compiled configuration the shell starts from.
#pragma once

#include <string_view>

#include "framework/assets.hpp"
#include "framework/config.hpp"
#include "framework/permissions.hpp"

namespace quorvale {

inline constexpr const char* kUpdateEndpoint = "https://updates.quorvale.app/updates/latest.json";
// base64 of config/update-key.pub (its comment line and key line).
inline constexpr const char* kUpdatePubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOEI0M0Y5QkZDNEM0MjkzNQpSV1ExS2NURXYvbERpektLZndHdFEzT0NCM09NVk1pYjV6YnF3Um5weGtSSzQyczBvS0lPVmJXYgo=";

// Configuration, asset set, window icon, package information and permissions.
// Reads nothing from disk.
framework::Context build_context(framework::AssetSet assets);

// The grants and scopes of a permissions document (the format of
// config/permissions.json); throws nlohmann::json::exception when malformed.
framework::Permissions parse_permissions(std::string_view json_text);

}  // namespace quorvale
