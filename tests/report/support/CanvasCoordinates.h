// The device coordinates a recording canvas was given, for tests that hold
// drawing within the canvas range whatever the stored geometry.
#pragma once

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/RecordingCanvas.h"

namespace reporttest {

// The numbers of every recorded call but its texts (TextOut's text may hold
// digits of its own), in order.
inline std::vector<long long> CoordinatesOf(const TRecordingCanvas& Canvas) {
    std::vector<long long> out;
    for (const std::string& call : Canvas.Calls()) {
        const size_t space = call.find(' ');
        if (space == std::string::npos || call.compare(0, 7, "TextOut") == 0) continue;
        const char* p = call.c_str() + space + 1;
        while (*p && (std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == ',')) {
            char* end = nullptr;
            out.push_back(std::strtoll(p, &end, 10));
            if (end == p) break;
            p = *end == ',' ? end + 1 : end;
        }
    }
    return out;
}

} // namespace reporttest
