// GUIDs and their braced text form (see Guid.h).
#include "framework/Guid.h"

#include <cstdio>

namespace {

// Converts GUIDs between their four-part binary form and the braced 38-character text. Parsing
// checks the length and punctuation first, then reads each group at its fixed offset, with
// HexDigit returning -1 for a character that is no hex digit. Either letter case is read, but
// upper case is written.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

bool TryStrToGUID(std::string_view s, TGUID& guid) {
    if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' || s[19] != '-' ||
        s[24] != '-')
        return false;
    auto hex = [&](size_t from, size_t count, uint64_t& out) {
        out = 0;
        for (size_t i = from; i < from + count; ++i) {
            const int d = HexDigit(s[i]);
            if (d < 0) return false;
            out = out * 16 + static_cast<uint64_t>(d);
        }
        return true;
    };
    uint64_t v;
    TGUID g;
    if (!hex(1, 8, v)) return false;
    g.D1 = static_cast<uint32_t>(v);
    if (!hex(10, 4, v)) return false;
    g.D2 = static_cast<uint16_t>(v);
    if (!hex(15, 4, v)) return false;
    g.D3 = static_cast<uint16_t>(v);
    // The first hex digit of each D4 byte; the step from 22 to 25 passes the dash at 24.
    const size_t bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!hex(bytePos[i], 2, v)) return false;
        g.D4[i] = static_cast<uint8_t>(v);
    }
    // Copied only once every group has parsed, so a failed call leaves guid unchanged.
    guid = g;
    return true;
}

std::string GUIDToString(const TGUID& guid) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.D1, guid.D2,
                  guid.D3, guid.D4[0], guid.D4[1], guid.D4[2], guid.D4[3], guid.D4[4], guid.D4[5], guid.D4[6],
                  guid.D4[7]);
    return text;
}
