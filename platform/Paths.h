// Where the running program lives and what it was started with.
#pragma once

#include <string>

namespace platform {
// Full path of the running executable (from /proc/self/exe).
std::string ExecutablePath();
// Folder of the running executable, with a trailing '/'.
std::string ExecutableDir();
// The user's settings folder: $XDG_CONFIG_HOME, else ~/.config, else the
// working folder (no trailing '/').
std::string UserConfigDir();
} // namespace platform

// The program's path (index 0) or its command-line arguments (1 ..); empty
// for an index out of range.
std::string ParamStr(int Index);
int ParamCount();
