// The release manifest that the update endpoint serves, and the decision a
// check takes from it: nothing newer, or the package for this platform.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "updates/update_config.hpp"
#include "updates/version.hpp"

namespace quorvale {

// A manifest larger than this is refused before it is parsed.
inline constexpr std::size_t kManifestLimit = 1024 * 1024;

class ManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PackageEntry {
    std::string url;
    std::string signature;
};

struct UpdateManifest {
    ReleaseVersion version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::optional<std::map<std::string, PackageEntry>> platforms;
    std::optional<PackageEntry> package;  // top-level url and signature, when no platforms
};

// Throws ManifestError for anything that is not a well-formed manifest.
UpdateManifest parse_manifest(std::string_view body);

// The keys tried in order: "{os}-{arch}-{kind}" (only for a recognised
// installer kind), then "{os}-{arch}".
std::vector<std::string> platform_keys(std::string_view os, std::string_view arch, std::string_view installer_kind);

// This build's keys ("linux", its processor, its installer marker).
const std::vector<std::string>& this_platform_keys();

// Nothing when the manifest's version is not above `running`; otherwise the
// update with the package chosen by `keys`. Throws ManifestError when the
// manifest is malformed or holds no package for these keys.
std::optional<FoundUpdate> evaluate_manifest(std::string_view body, const ReleaseVersion& running,
                                             const std::vector<std::string>& keys);

}  // namespace quorvale
