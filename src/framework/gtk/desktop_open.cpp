/*
 * Opens a path in the desktop's default application by turning it into a URI for GIO, and throws
 * CommandError when the launch fails.
 */
#include "framework/desktop_open.hpp"

#include <gio/gio.h>

#include "framework/command.hpp"

namespace framework {

void open_with_desktop(const std::string& path) {
    g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
    g_autofree gchar* uri = g_file_get_uri(file);
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error))
        throw CommandError(error ? error->message : "no application opens " + path);
}

}  // namespace framework
