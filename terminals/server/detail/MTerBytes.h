// Small text helpers of the terminal component: trimming replies and
// quoting IPs in messages.
#pragma once

#include <string>
#include <string_view>

namespace terminal_detail {

// Trims blanks and control characters from both ends.
std::string TrimControls(std::string_view text);
// Text between single quotes, quote characters inside doubled.
std::string QuotedStr(std::string_view text);

} // namespace terminal_detail
