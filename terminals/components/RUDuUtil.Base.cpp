// Conversions of the terminal library.
#include "terminals/components/RUDuUtil.Base.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "terminals/components/RUDuConsts.h"
#include "terminals/components/RUDuUtil.Math.h"
#include "terminals/components/RUDuUtil.Strings.h"

namespace {

// Goes through int, so a number outside its range fails like any other bad text; value is set only
// on success, and AscToString then copies the token as it stands.
bool ParseCode(std::string_view s, long long& value) {
    int v = 0;
    if (!TryStrToInt(s, v)) return false;
    value = v;
    return true;
}

} // namespace

std::string IntToStrZero(int64_t Number, size_t Length) {
    return Poem_Zeros(Number, Length);
}

std::string FloatMask(int Decimals, bool Thousands) {
    if (Decimals <= 0) return "0";
    return std::string(Thousands ? "," : "") + "0." + std::string(static_cast<size_t>(Decimals), '0');
}

std::string FormatFloatBr(double Value, std::string_view Format) {
    TFormatSettings settings = CreateFormatSettings();
    settings.DecimalSeparator = ',';
    settings.ThousandSeparator = '.';
    return FormatFloat(Format.empty() ? FloatMask(2, true) : std::string(Format), Value, settings);
}

std::string FloatToIntStr(double Value, int Decimals) {
    // The sign of Decimals is ignored: -2 multiplies by 100 just as 2 does.
    const long double power = std::pow(10.0L, std::abs(Decimals));
    // Clear the binary noise of the product first (12.345 * 100 is stored
    // as 1234.4999...), then round half away from zero.
    const long double clean = SimpleRoundToEX(static_cast<long double>(Value) * power, -9);
    const long double rounded = SimpleRoundToEX(clean, 0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0Lf", rounded);
    // A small negative value that rounds to zero can print as "-0"; the sign is dropped here.
    return std::string(buf) == "-0" ? "0" : buf;
}

bool EstaVazio(std::string_view Text) {
    return Text.empty();
}
bool NaoEstaVazio(std::string_view Text) {
    return !Text.empty();
}

std::string TraduzComando(std::string_view Text) {
    // The bar counts only with a space on each side: "#3|ETX" is not cut, fails to parse as a code
    // and comes out unchanged.
    const size_t bar = Text.find(" | ");
    return AscToString(bar == std::string_view::npos ? Text : Text.substr(0, bar));
}

std::string AscToString(std::string_view Text) {
    // Only the ends of the whole text are trimmed. In "#13, #10" the second token begins with a
    // space, so it is copied as text.
    const std::string s = Trim(Text);
    std::string out, token;
    auto close = [&] {
        long long code;
        // A lone "#" is text. The double modulo keeps negative codes in 0..255: -1 gives 255, 256
        // gives 0.
        if (token.size() > 1 && token[0] == '#' && ParseCode(std::string_view(token).substr(1), code))
            out += static_cast<char>(static_cast<unsigned char>(((code % 256) + 256) % 256));
        else
            out += token;
        token.clear();
    };
    for (char c : s) {
        // "#65,,#66" gives "A,#66": the second comma starts a token, which then no longer begins
        // with '#'.
        if (c == ',' && !token.empty())
            close();
        else
            token += c;
    }
    if (!token.empty()) close();
    return out;
}

std::string StringToAsc(std::string_view Bytes) {
    std::string out;
    for (size_t i = 0; i < Bytes.size(); ++i) {
        if (i > 0) out += ',';
        // Without the unsigned cast, bytes above 127 could come out as negative codes.
        out += '#' + std::to_string(static_cast<unsigned char>(Bytes[i]));
    }
    return out;
}
