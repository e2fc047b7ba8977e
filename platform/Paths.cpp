// Executable location and command line, read from /proc.
#include "platform/Paths.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Reads the arguments afresh on each call. They are separated by null bytes: "prog\0-v\0" gives
// "prog" and "-v", and an empty argument keeps its place.
std::vector<std::string> CommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        // The last argument may lack its null byte; it then runs to the end of the data.
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

} // namespace

namespace platform {

std::string ExecutablePath() {
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0) return std::string();
    // readlink adds no terminating null; its count alone says where the path ends.
    buf.resize(static_cast<size_t>(n));
    return buf;
}

std::string ExecutableDir() {
    const std::string path = ExecutablePath();
    // "/opt/app/prog" gives "/opt/app/". With an empty path, npos + 1 wraps to 0 and the result is
    // empty.
    return path.substr(0, path.find_last_of('/') + 1);
}

} // namespace platform

std::string ParamStr(int Index) {
    // Index 0 comes from the /proc link, not from args[0], which is whatever the starting program
    // passed.
    if (Index == 0) return platform::ExecutablePath();
    const auto args = CommandLine();
    if (Index < 0 || static_cast<size_t>(Index) >= args.size()) return std::string();
    return args[static_cast<size_t>(Index)];
}

int ParamCount() {
    const auto n = CommandLine().size();
    // The program's own name is not counted, and an unreadable command line gives 0 rather than
    // -1.
    return n == 0 ? 0 : static_cast<int>(n) - 1;
}

std::string platform::UserConfigDir() {
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return x;
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.config";
    return ".";
}
