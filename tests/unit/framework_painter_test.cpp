/*
 * Checks how a GPU is recognised from a folder laid out like /sys/class/drm. Each case builds such
 * a tree in a temporary folder and asks has_gpu_render_node about it. The answer needs both a
 * render node and a readable driver that is not a virtual one, so a card0 alone, vgem alone or a
 * node without a driver link all give false.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/painter.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// A /sys/class/drm of `nodes`, each a name and the driver behind it (empty:
// a node whose driver cannot be read), laid out as the kernel links them.
fs::path drm_class(const fs::path& root, const std::vector<std::pair<std::string, std::string>>& nodes) {
    const fs::path drm = root / "class" / "drm";
    fs::create_directories(drm);
    for (const auto& [node, driver] : nodes) {
        const fs::path device = root / "devices" / node;
        fs::create_directories(device / "drm" / node);
        if (!driver.empty()) {
            // Two nodes may share a driver, as card0 and renderD128 do with amdgpu;
            // create_directories accepts a folder that is already there.
            fs::create_directories(root / "bus" / "drivers" / driver);
            fs::create_directory_symlink(root / "bus" / "drivers" / driver, device / "driver");
        }
        // This link closes the path to the driver: class/drm/renderD128 leads to the node's
        // folder, its device link back to devices/renderD128, and the driver link there to
        // bus/drivers/amdgpu, whose last part is the name.
        fs::create_directory_symlink(device, device / "drm" / node / "device");
        fs::create_directory_symlink(device / "drm" / node, drm / node);
    }
    return drm;
}

}  // namespace

TEST(Painter, GpuRenderNodeTellsAGpuFromSoftwareOnly) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> nodes;
        bool gpu;
    };
    const std::vector<Case> cases = {
        {"no drm devices", {}, false},
        {"a display card without a render node", {{"card0", "i915"}}, false},
        {"a GPU's render node", {{"card0", "amdgpu"}, {"renderD128", "amdgpu"}}, true},
        {"a virtual render node", {{"renderD128", "vgem"}}, false},
        {"a virtual node beside a GPU", {{"renderD128", "vkms"}, {"renderD129", "nouveau"}}, true},
        {"a node whose driver cannot be read", {{"renderD128", ""}}, false},
    };
    for (const auto& c : cases) {
        testing_support::TempDir dir;
        EXPECT_EQ(framework::has_gpu_render_node(drm_class(dir.path(), c.nodes)), c.gpu) << c.what;
    }
    testing_support::TempDir dir;
    EXPECT_FALSE(framework::has_gpu_render_node(dir.path() / "absent")) << "no drm class at all";
}
