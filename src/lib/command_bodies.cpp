#include "lib/command_bodies.hpp"

#include "desktop/window_edge.hpp"
#include "lib/command_table.hpp"

namespace quorvale {

void install_command_bodies() {
    set_command_body("reveal_main", reveal_main_body);
    set_command_body("set_window_edge", set_window_edge_body);
}

}  // namespace quorvale
