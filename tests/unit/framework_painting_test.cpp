#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "framework/painting.hpp"
#include "temp_dir.hpp"

namespace {

constexpr const char* kVar = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// The folder's entries, the user's own setting (null: unset), and the value
// the web processes then inherit (null: unset).
struct Case {
    std::vector<const char*> entries;
    const char* user;
    const char* expected;
};

TEST(FrameworkPainting, CpuPainterOnlyWithoutRenderNodeAndUserChoice) {
    const Case cases[] = {
        {{}, nullptr, "1"},                          // no GPU at all
        {{"card0"}, nullptr, "1"},                   // a display node alone renders nothing
        {{"card0", "renderD128"}, nullptr, nullptr},  // a GPU: its painter stays
        {{}, "0", "0"},                              // the user's choice stands
        {{"renderD128"}, "1", "1"},
    };
    for (const Case& c : cases) {
        testing_support::TempDir dri;
        for (const char* name : c.entries) std::ofstream(dri.path() / name) << "";
        if (c.user) setenv(kVar, c.user, 1);
        else unsetenv(kVar);
        framework::prefer_cpu_painting_without_gpu(dri.path());
        const char* now = std::getenv(kVar);
        EXPECT_STREQ(now, c.expected) << c.entries.size() << " entries, user " << (c.user ? c.user : "unset");
    }
    unsetenv(kVar);
}

TEST(FrameworkPainting, MissingFolderMeansNoRenderNode) {
    testing_support::TempDir root;
    EXPECT_TRUE(framework::lacks_render_node(root.path() / "absent"));
}

}  // namespace
