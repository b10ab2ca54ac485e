// What a downloaded update package is, told by its first bytes.
#pragma once

#include <string_view>

namespace quorvale {

enum class PackageKind {
    Deb,          // "!<arch>\n": a Debian package (an ar archive)
    WindowsExe,   // "MZ"
    WindowsMsi,   // compound file
    Zip,          // "PK" 03 04 / 05 06 / 07 08
    Unknown,
};

PackageKind package_kind(std::string_view bytes);

}  // namespace quorvale
