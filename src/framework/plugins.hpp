// The framework's built-in facilities, registered by name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace framework {

// One running instance per application identifier (over the session bus).
// A later launch hands its full argument list (program path first) and its
// working directory to the running instance, which calls `on_second` on its
// event-loop thread; the later launch then exits with code 0.
using SecondInstanceHandler =
    std::function<void(App&, std::vector<std::string> args, std::string cwd)>;
Plugin single_instance(SecondInstanceHandler on_second);

Plugin process();  // "plugin:process|restart"
Plugin opener();   // open_url (scheme-scoped), reveal_item_in_dir; never through a shell
Plugin dialog();   // native GTK dialogs
Plugin fs();       // reading and creating folders inside the application's own folders
Plugin updater();  // added at run time by the application's setup hook

}  // namespace framework
