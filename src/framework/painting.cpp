/*
 * Looks for a renderD entry by name and, if none turns up, sets an environment variable for child
 * processes.
 */
#include "framework/painting.hpp"

#include <cstdlib>
#include <system_error>

namespace framework {

namespace {
constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
}

bool lacks_render_node(const std::filesystem::path& dri) {
    std::error_code error;
    // A missing folder ends the loop at once and so counts as having no render node.
    for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with("renderD")) return false;
    }
    return true;
}

void prefer_cpu_painting_without_gpu(const std::filesystem::path& dri) {
    if (std::getenv(kCpuPainting) || !lacks_render_node(dri)) return;
    setenv(kCpuPainting, "1", 0);
}

}  // namespace framework
