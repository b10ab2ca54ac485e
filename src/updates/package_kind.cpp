/*
 * Tells the package type by comparing the leading bytes with known signatures, so the content
 * decides and not a file name; empty input matches none and gives Unknown.
 */
#include "updates/package_kind.hpp"

namespace quorvale {

PackageKind package_kind(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (bytes.starts_with("!<arch>\n"sv)) return PackageKind::Deb;
    if (bytes.starts_with("MZ"sv)) return PackageKind::WindowsExe;
    if (bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) return PackageKind::WindowsMsi;
    if (bytes.starts_with("PK\x03\x04"sv) || bytes.starts_with("PK\x05\x06"sv) || bytes.starts_with("PK\x07\x08"sv))
        return PackageKind::Zip;
    return PackageKind::Unknown;
}

}  // namespace quorvale
