// How long a test waits for another thread at most. A wait ends as soon as
// what it waits for happens; only a blocked thread reaches this, and a
// starved two-core machine needs it long.
#pragma once

#include <chrono>

namespace testing_support {

inline constexpr auto kThreadCeiling = std::chrono::minutes(2);

}  // namespace testing_support
