// Builders of backend messages for scripted server answers.
#pragma once

#include "FakeVio.h"

#include <string>
#include <vector>

namespace testsupport {

// High byte first: 300 gives 00 00 01 2C, and -1 gives four FF bytes.
inline std::string Int32(int v) {
    return Bytes({(v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF});
}
inline std::string Int16(int v) {
    return Bytes({(v >> 8) & 0xFF, v & 0xFF});
}
inline std::string Str(const std::string& s) {
    // The counted constructor is needed: appending the literal "\0" would add nothing, as it reads
    // as an empty C string.
    return s + std::string(1, '\0');
}
inline std::string Msg(char type, const std::string& body) {
    // The length counts its own four bytes but not the type byte, so a one-byte body gives length
    // 5 and six bytes in all.
    return std::string(1, type) + Int32(static_cast<int>(body.size()) + 4) + body;
}
inline std::string Ready() {
    return Msg('Z', "I");
}
inline std::string Complete(const std::string& tag) {
    return Msg('C', Str(tag));
}
inline std::string Auth(int code, const std::string& body = std::string()) {
    return Msg('R', Int32(code) + body);
}
inline std::string RowDescription(const std::vector<std::string>& names) {
    std::string body = Int16(static_cast<int>(names.size()));
    // Each column takes its name, a zero byte and 18 fixed bytes.
    for (const auto& n : names)
        body += Str(n) + Int32(0) + Int16(0) + Int32(25) + Int16(-1) + Int32(-1) + Int16(0);
    return Msg('T', body);
}
inline std::string DataRow(const std::vector<std::string>& values) {
    std::string body = Int16(static_cast<int>(values.size()));
    // Unlike in Msg, this length leaves itself out; an empty value gets length 0, and a NULL (-1)
    // cannot be expressed.
    for (const auto& v : values)
        body += Int32(static_cast<int>(v.size())) + v;
    return Msg('D', body);
}
inline std::string Error(const std::string& severity, const std::string& code, const std::string& text) {
    return Msg('E', "S" + Str(severity) + "C" + Str(code) + "M" + Str(text) + Str(""));
}

} // namespace testsupport
