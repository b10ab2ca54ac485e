// Hands a file to the desktop's default application for its type (for a
// Debian package: the system's software installer), as a double click in the
// file manager would. Never through a shell.
#pragma once

#include <string>

namespace framework {

// Throws CommandError when no application takes the file or it cannot start.
void open_with_desktop(const std::string& path);

}  // namespace framework
