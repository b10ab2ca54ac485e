// Which painter the web engine should use on this machine.
#pragma once

#include <filesystem>

namespace framework {

// Whether the kernel offers a render node driven by a GPU (the devices under
// `drm_class`, as in /sys/class/drm). Without one, GL here is the software
// rasteriser, and the engine's GPU painter runs through it far slower than
// its own CPU painter.
bool has_gpu_render_node(const std::filesystem::path& drm_class = "/sys/class/drm");

}  // namespace framework
