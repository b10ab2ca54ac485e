/*
 * Walks the DRM class folder and accepts the first render node whose driver link names a driver
 * outside the virtual list.
 */
#include "framework/painter.hpp"

#include <array>
#include <string_view>
#include <system_error>

namespace framework {

namespace {

// Kernel drivers that make render nodes without a GPU behind them.
constexpr std::array<std::string_view, 2> kVirtualDrivers = {"vgem", "vkms"};

}  // namespace

bool has_gpu_render_node(const std::filesystem::path& drm_class) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A missing or unreadable folder sets ec, which ends the loop without throwing and gives
    // false.
    for (fs::directory_iterator it(drm_class, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("renderD", 0) != 0) continue;
        std::error_code link_error;
        const fs::path driver = fs::read_symlink(it->path() / "device" / "driver", link_error);
        // A node whose driver link can't be read doesn't count as a GPU.
        if (link_error) continue;
        const std::string driver_name = driver.filename().string();
        bool is_virtual = false;
        for (auto known : kVirtualDrivers) is_virtual = is_virtual || driver_name == known;
        if (!is_virtual) return true;
    }
    return false;
}

}  // namespace framework
