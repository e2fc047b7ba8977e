// The text of a string list as a template stores it: without the line
// break the list puts after its last line, unless that line is empty (a
// script ending with an empty line): read back, a final line break adds no
// line, so the break stays and the empty line with it.
#pragma once

#include <string>

namespace report_detail {

inline std::string StripFinalLineBreak(std::string s) {
    std::size_t cut = s.size();
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0)
        cut -= 2;
    else if (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        cut -= 1;
    if (cut == s.size()) return s;
    const bool lastLineEmpty = cut == 0 || s[cut - 1] == '\n' || s[cut - 1] == '\r';
    if (!lastLineEmpty) s.resize(cut);
    return s;
}

} // namespace report_detail
