// Arithmetic of the terminal library.
#include "terminals/components/RUDuUtil.Math.h"

#include <cfenv>
#include <cmath>
#include <cstdio>

#include "platform/Exception.h"

// Rounds decimal numbers, tests single bits and turns integers into little-endian byte strings and
// back. RoundABNT relies on SimpleRoundToEX to clear binary noise from the scaled number before it
// looks at the digits to be dropped. Both byte conversions go through hexadecimal text, most
// significant digit first. Nothing is kept between calls.
long double SimpleRoundToEX(long double AValue, int ADigit) {
    // Scale by a power of ten that is exact in binary (10^-9 is not), so
    // 234.49999999999999 rounded to 9 decimals is exactly 234.5.
    const long double power = std::pow(10.0L, std::abs(ADigit));
    const long double half = AValue < 0 ? -0.5L : 0.5L;
    if (ADigit < 0) return std::trunc(AValue * power + half) / power;
    return std::trunc(AValue / power + half) * power;
}

double RoundABNT(double AValue, int Digits, double Delta) {
    // Beyond 2^53 a double has no fraction left to round, and the integer
    // arithmetic below would overflow.
    if (!std::isfinite(AValue) || std::fabs(AValue) >= 9007199254740992.0 || std::abs(Digits) > 15)
        return AValue;
    const int savedMode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const bool negative = AValue < 0;
    const long double power = std::pow(10.0L, std::abs(Digits));
    const long double tenths = std::fabs(static_cast<long double>(AValue)) / 10.0L;
    // Whole tens are set aside so that only a part below 10 is scaled. Even at 15 digits the
    // scaled number stays near 10^16 at most, which int64_t holds.
    const auto whole = static_cast<int64_t>(std::trunc(tenths));
    const long double fraction = tenths - std::trunc(tenths);
    const long double scaled = SimpleRoundToEX(fraction * 10.0L * power, -9);
    auto kept = static_cast<int64_t>(std::trunc(scaled));
    // The first two dropped digits: 2.345 at 2 digits gives scaled 234.5, kept 234 and next 50.
    const auto next = static_cast<int64_t>(std::trunc((scaled - std::trunc(scaled)) * 100.0L));
    if (next > 50) {
        ++kept;
    } else if (next == 50) {
        const long double tail = scaled * 10.0L - std::trunc(scaled * 10.0L);
        // 2.345 stays at 2.34 because 234 is even, and 2.355 becomes 2.36. With 2.345001 the tail
        // is 0.001, above the default Delta, so it becomes 2.35.
        if (kept % 2 != 0 || tail > Delta) ++kept;
    }
    long double result = static_cast<long double>(whole) * 10.0L + static_cast<long double>(kept) / power;
    if (negative) result = -result;
    std::fesetround(savedMode);
    return static_cast<double>(result);
}

bool TestBit(uint32_t Value, int Bit) {
    // The range is tested first because shifting by a negative count or by 32 and more is
    // undefined.
    return Bit >= 0 && Bit < 32 && ((Value >> Bit) & 1u) != 0;
}

std::string IntToLEStr(int64_t Value, int Width) {
    if (Width <= 0) return std::string();
    char hex[40];
    std::snprintf(hex, sizeof hex, "%0*llX", 2 * Width, static_cast<unsigned long long>(Value));
    std::string out;
    for (int i = 0; i < Width; ++i) {
        const unsigned byte = static_cast<unsigned>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
        // Inserting at the front reverses the order: 258 in 2 bytes is "0102" and comes out as 02
        // 01.
        out.insert(out.begin(), static_cast<char>(byte));
    }
    return out;
}

int32_t LEStrToInt(std::string_view Bytes) {
    if (Bytes.empty()) return 0;
    std::string hex;
    for (auto it = Bytes.rbegin(); it != Bytes.rend(); ++it) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(*it));
        hex += pair;
    }
    if (Bytes.size() > 4) throw EConvertError("'$" + hex + "' is not a valid integer value");
    return static_cast<int32_t>(static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
}
