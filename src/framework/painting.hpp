// How the web processes paint, chosen from what this machine offers.
#pragma once

#include <filesystem>

namespace framework {

// True when `dri` (normally /dev/dri) holds no GPU render node. The engine's
// GPU painter then runs on software GL, which keeps a second copy of every
// painted tile; its CPU painter draws the same pixels in about half the
// memory of each web process.
bool lacks_render_node(const std::filesystem::path& dri);

// Asks the engine for its CPU painter when the machine lacks a render node,
// unless the user has already chosen through the engine's own variable.
// Call before the first web process starts: they inherit the environment.
void prefer_cpu_painting_without_gpu(const std::filesystem::path& dri = "/dev/dri");

}  // namespace framework
