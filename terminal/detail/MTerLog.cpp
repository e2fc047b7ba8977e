// Appends the component's log lines to its log file.
#include "terminal/detail/MTerLog.h"

#include <cstdio>

namespace detail {

void AppendLogLine(const std::string& file, const std::string& line)
{
    if (file.empty())
        return;
    std::FILE* f = std::fopen(file.c_str(), "ab");
    if (!f)
        return;
    std::fwrite(line.data(), 1, line.size(), f);
    std::fwrite("\r\n", 1, 2, f);
    std::fclose(f);
}

} // namespace detail
