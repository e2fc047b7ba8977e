// Appends the component's log lines to its log file.
#pragma once

#include <string>

namespace detail {

// Appends `line` and CR LF to `file`; nothing for an empty name. Failures
// are swallowed: logging never disturbs the caller.
void AppendLogLine(const std::string& file, const std::string& line);

} // namespace detail
