// The text of a string list as a template stores it: without the line
// break the list puts after its last line.
#pragma once

#include <string>

namespace report_detail {

inline std::string StripFinalLineBreak(std::string s) {
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0)
        s.resize(s.size() - 2);
    else if (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

} // namespace report_detail
