// Small helpers of the terminal socket library.
#include "terminals/sockets/SocketUtils.h"

#include "framework/Streams.h"
#include "platform/Threads.h"

#include <vector>

namespace {

// Reads a hexadecimal number of up to 8 digits; false for anything else.
bool ReadHex(const std::string& s, long& value) {
    if (s.empty() || s.size() > 8) return false;
    // When a later character is refused, value keeps the digits read so far, so callers must test
    // the result before using it.
    value = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        value = value * 16 + d;
    }
    return true;
}

// Gives one part more than there are separators, empty parts included: "a::b" gives "a", "", "b",
// and an empty string gives one empty part. The address checks rely on seeing those empty parts.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            parts.push_back(cur);
            cur.clear();
        } else
            cur += c;
    }
    parts.push_back(cur);
    return parts;
}

} // namespace

bool ByteIsOk(const std::string& Value) {
    // The limit of three characters also keeps n at 999 or less, so the sum cannot overflow.
    // Leading zeros pass, as in "007".
    if (Value.empty() || Value.size() > 3) return false;
    int n = 0;
    for (char c : Value) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return n <= 255;
}

bool IsIP(const std::string& Value) {
    auto parts = Split(Value, '.');
    // "1.2.3." also has four parts; its empty last one is refused by ByteIsOk.
    if (parts.size() != 4) return false;
    for (const auto& p : parts)
        if (!ByteIsOk(p)) return false;
    return true;
}

bool IsIP6(const std::string& Value) {
    if (Value == "::") return true;
    auto groups = Split(Value, ':');
    if (groups.size() < 2 || groups.size() > 8) return false;
    int gaps = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
        std::string g = groups[i];
        bool last = i + 1 == groups.size();
        // A zone suffix is accepted on the last group only: "fe80::1%4" is checked as group "1"
        // with zone 4, read as hexadecimal. In an earlier group the '%' makes ReadHex fail.
        if (last) {
            auto pct = g.find('%');
            if (pct != std::string::npos) {
                long zone;
                if (!ReadHex(g.substr(pct + 1), zone) || zone > 0xFFFF) return false;
                g = g.substr(0, pct);
            }
        }
        if (g.empty()) {
            // A leading "::" leaves the first group empty and a trailing
            // "::" the last one; both belong to the single gap.
            if (i == 0 || (last && groups[i - 1].empty() && i >= 2)) continue;
            // "1::2" has one empty inner group and passes; "1::2::3" has two and is refused, since
            // the length of each gap would be ambiguous.
            if (++gaps > 1) return false;
            continue;
        }
        long v;
        if (!ReadHex(g, v) || v > 0xFFFF) return false;
    }
    return true;
}

std::string IPToID(const std::string& Host) {
    std::string out;
    auto parts = Split(Host, '.');
    for (size_t i = 0; i < 4; ++i) {
        int v = 0;
        if (i < parts.size()) {
            try {
                size_t pos = 0;
                v = std::stoi(parts[i], &pos);
                // std::stoi stops quietly at the first non-digit, so "12x" would pass as 12;
                // comparing pos with the length turns it into 0. Empty or out-of-range parts throw
                // and end in the handler below.
                if (pos != parts[i].size()) v = 0;
            } catch (...) {
                v = 0;
            }
        }
        out += static_cast<char>(v & 0xFF);
    }
    return out;
}

std::string ExpandIP6(const std::string& Value) {
    // The empty result is the failure signal that StrToIp6 tests for.
    if (CountOfChar(Value, ':') > 7) return std::string();
    std::string s = Value;
    // Padding the ends with "0" gives a leading or trailing "::" a group on both sides, so the gap
    // code below needs no special case for either.
    if (!s.empty() && s.front() == ':') s = "0" + s;
    if (!s.empty() && s.back() == ':') s += "0";
    auto gap = s.find("::");
    if (gap != std::string::npos) {
        int colons = CountOfChar(s, ':');
        std::string fill;
        // The fill brings the text to eight groups. "::1" is "0::1" by now, with 2 colons, so i
        // runs from 2 to 7 and adds six ":0", giving "0:0:0:0:0:0:0:1".
        for (int i = colons; i <= 7; ++i)
            fill += ":0";
        s = s.substr(0, gap) + fill + ":" + s.substr(gap + 2);
    }
    return s;
}

std::string StrToIp6(const std::string& Value) {
    std::string out(16, '\0');
    std::string s = ExpandIP6(Value);
    if (s.empty()) return out;
    auto groups = Split(s, ':');
    for (size_t i = 0; i < groups.size() && i < 8; ++i) {
        std::string g = groups[i];
        auto pct = g.find('%');
        if (pct != std::string::npos) g = g.substr(0, pct);
        long v;
        // Conversion ends at the first unreadable group; the groups before it are kept and the
        // rest stay zero. The result is 16 bytes in every case.
        if (!ReadHex(g, v) || v > 0xFFFF) break;
        out[i * 2] = static_cast<char>(v >> 8);
        out[i * 2 + 1] = static_cast<char>(v & 0xFF);
    }
    return out;
}

std::string Ip6ToStr(const std::string& Value) {
    int groups[8];
    for (int i = 0; i < 8; ++i) {
        // Bytes beyond the end of a short Value read as 0. The unsigned type matters: a negative
        // char would spoil the combined group below.
        unsigned char hi = i * 2 < static_cast<int>(Value.size()) ? Value[i * 2] : 0;
        unsigned char lo = i * 2 + 1 < static_cast<int>(Value.size()) ? Value[i * 2 + 1] : 0;
        groups[i] = hi << 8 | lo;
    }
    // The longest run of zero groups (the first of equal ones) becomes "::".
    int bestStart = -1, bestLen = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0)
            ++j;
        // Starting from bestLen 0, even a single zero group counts as a run, so 1:0:2:3:4:5:6:7 is
        // written "1::2:3:4:5:6:7".
        if (j - i > bestLen) {
            bestStart = i;
            bestLen = j - i;
        }
        i = j;
    }
    // GetAddr compares with this same spelling, "::0", to recognise the any address.
    if (bestLen == 8) return "::0";
    static const char* hex = "0123456789abcdef";
    auto toHex = [&](int v) {
        std::string h;
        // The body runs at least once so that a zero group outside the chosen run is written as
        // "0", not as nothing.
        do {
            h.insert(h.begin(), hex[v & 15]);
            v >>= 4;
        } while (v);
        return h;
    };
    std::string out;
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            // A group before the run has already written its own colon, so one more completes the
            // "::"; at the start both are needed. The loop's ++i accounts for the last group of
            // the run, hence bestLen - 1.
            out += (i == 0) ? "::" : ":";
            i += bestLen - 1;
            if (i == 7) return out; // the run reaches the last group: keep the "::"
            continue;
        }
        out += toHex(groups[i]);
        if (i < 7) out += ":";
    }
    return out;
}

// Spreads each 3 bytes over four 6-bit indexes into Table, which needs 65 characters: 64 digits
// and the padding at index 64. With the Base64 table, "Ma" (4D 61) gives indexes 19, 22 and 4 and
// one padding character, "TWE=".
std::string Encode3to4(const std::string& Value, const std::string& Table) {
    std::string out;
    out.reserve((Value.size() + 2) / 3 * 4);
    size_t i = 0;
    while (i < Value.size()) {
        unsigned c1 = static_cast<unsigned char>(Value[i++]);
        bool has2 = i < Value.size();
        unsigned c2 = has2 ? static_cast<unsigned char>(Value[i++]) : 0;
        bool has3 = i < Value.size() && has2;
        unsigned c3 = has3 ? static_cast<unsigned char>(Value[i++]) : 0;
        out += Table[c1 >> 2];
        out += Table[((c1 & 3) << 4) | (c2 >> 4)];
        out += has2 ? Table[((c2 & 15) << 2) | (c3 >> 6)] : Table[64];
        out += has3 ? Table[c3 & 63] : Table[64];
    }
    return out;
}

std::string EncodeBase64(const std::string& Value) {
    static const std::string table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    return Encode3to4(Value, table);
}

std::uint32_t GetTick() {
    return platform::GetTickCount();
}

std::uint32_t TickDelta(std::uint32_t TickOld, std::uint32_t TickNew) {
    return TickOld == TickNew ? 0 : platform::TickDiff(TickOld, TickNew);
}

std::string CodeInt(std::uint16_t Value) {
    // High byte first, the order DecodeInt reads back: 0x1234 becomes the bytes 12 34.
    return std::string{static_cast<char>(Value >> 8), static_cast<char>(Value & 0xFF)};
}

std::string CodeLongInt(std::int32_t Value) {
    auto v = static_cast<std::uint32_t>(Value);
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}

std::uint16_t DecodeInt(const std::string& Value, int Index) {
    // Index counts from 1, and positions outside the string read as 0, so a lone byte 0x12 at
    // Index 1 decodes to 0x1200.
    auto at = [&](int i) -> unsigned {
        return i >= 1 && i <= static_cast<int>(Value.size()) ? static_cast<unsigned char>(Value[i - 1]) : 0;
    };
    return static_cast<std::uint16_t>(at(Index) << 8 | at(Index + 1));
}

std::int32_t SwapBytes(std::int32_t Value) {
    // Shifting the unsigned copy right brings in zeros; a negative signed value would bring in
    // sign bits. 0x11223344 becomes 0x44332211, and a second call restores it.
    auto v = static_cast<std::uint32_t>(Value);
    v = (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
    return static_cast<std::int32_t>(v);
}

std::string TrimSPLeft(const std::string& S) {
    size_t i = 0;
    // Only spaces are trimmed; tabs and line ends stay.
    while (i < S.size() && S[i] == ' ')
        ++i;
    return S.substr(i);
}

std::string TrimSPRight(const std::string& S) {
    size_t n = S.size();
    while (n > 0 && S[n - 1] == ' ')
        --n;
    return S.substr(0, n);
}

std::string TrimSP(const std::string& S) {
    return TrimSPRight(TrimSPLeft(S));
}

std::string SeparateLeft(const std::string& Value, const std::string& Delimiter) {
    // find would report an empty delimiter at position 0, so it is treated as absent and the whole
    // Value is returned.
    auto p = Delimiter.empty() ? std::string::npos : Value.find(Delimiter);
    return p == std::string::npos ? Value : Value.substr(0, p);
}

std::string SeparateRight(const std::string& Value, const std::string& Delimiter) {
    auto p = Delimiter.empty() ? std::string::npos : Value.find(Delimiter);
    return p == std::string::npos ? Value : Value.substr(p + Delimiter.size());
}

std::string FetchBin(std::string& Value, const std::string& Delimiter) {
    std::string left = SeparateLeft(Value, Delimiter);
    auto p = Delimiter.empty() ? std::string::npos : Value.find(Delimiter);
    // Without a delimiter the rest becomes empty, unlike SeparateRight, which returns the whole
    // Value. This lets a caller fetch fields until Value is empty: "a,b" gives "a", then "b". The
    // left part must be taken before this assignment.
    Value = p == std::string::npos ? std::string() : Value.substr(p + Delimiter.size());
    return left;
}

std::string Fetch(std::string& Value, const std::string& Delimiter) {
    std::string left = TrimSP(FetchBin(Value, Delimiter));
    Value = TrimSP(Value);
    return left;
}

std::string ReplaceString(const std::string& Value, const std::string& Search, const std::string& Replace) {
    if (Value.empty()) return std::string();
    if (Search.empty()) return Value;
    std::string out;
    size_t from = 0;
    for (;;) {
        auto p = Value.find(Search, from);
        if (p == std::string::npos) break;
        out += Value.substr(from, p - from);
        out += Replace;
        // The search goes on behind the match in the original text, so inserted text is not
        // searched again: "aa" replaced by "a" in "aaa" gives "aa".
        from = p + Search.size();
    }
    out += Value.substr(from);
    return out;
}

// Returns the position of the first line end counted from 1, or -1 with an empty Terminator:
// "ab\r\ncd" gives 3 and "\r\n".
int PosCRLF(const std::string& Value, std::string& Terminator) {
    Terminator.clear();
    for (size_t i = 0; i < Value.size(); ++i) {
        char c = Value[i];
        if (c != '\r' && c != '\n') continue;
        Terminator = c;
        if (i + 1 < Value.size()) {
            char d = Value[i + 1];
            // Only two different characters form one terminator; "\n\n" is two line ends, and just
            // the first is reported.
            if ((c == '\r' && d == '\n') || (c == '\n' && d == '\r')) Terminator += d;
        }
        return static_cast<int>(i) + 1;
    }
    return -1;
}

int CountOfChar(const std::string& Value, char Chr) {
    int n = 0;
    for (char c : Value)
        if (c == Chr) ++n;
    return n;
}

std::string ReadStrFromStream(TStream& Stream, int Len) {
    if (Len <= 0) return std::string();
    std::string out(static_cast<size_t>(Len), '\0');
    auto n = Stream.Read(out.data(), Len);
    // The stream may deliver fewer bytes than asked for; cutting to the count read drops the zero
    // filler, and a count of zero or less gives an empty string.
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

void WriteStrToStream(TStream& Stream, const std::string& Value) {
    Stream.WriteString(Value);
}
