// Helpers shared by the geometry value files: messages with their argument,
// trimming, the platform's delimited-text token split and hexadecimal fields.
#pragma once

#include "data/postgresql/detail/PgGisTexts.h"
#include "platform/Exception.h"

#include <string>
#include <string_view>
#include <vector>

namespace postgresql_detail::pggis {

// The message with its one "%s" (or "%d") replaced by Arg.
std::string Msg(const char* Format, std::string_view Arg);
[[noreturn]] void Fail(const char* Message);
[[noreturn]] void Fail(const char* Format, std::string_view Arg);

// Blanks and control characters off both ends.
std::string TrimText(std::string_view Value);
bool StartsWithText(std::string_view Value, std::string_view Prefix); // case ignored
bool ContainsText(std::string_view Value, std::string_view Part);     // case ignored

// Tokens split at runs of blanks and control characters and at single
// commas; a token in double quotes may hold them.
std::vector<std::string> SplitTokens(std::string_view Value);
// Pieces between commas; blanks stay inside their piece.
std::vector<std::string> SplitCommas(std::string_view Value);

// Value[Pos, Pos + Count), cut at the end.
inline std::string_view Sub(std::string_view Value, size_t Pos, size_t Count = std::string_view::npos) {
    if (Pos >= Value.size()) return {};
    return Value.substr(Pos, Count);
}

// Hexadecimal digits as a number, high digit first; "'%s' is not a valid
// integer value" for a digit of no base-16 value.
std::uint64_t ReadHex(std::string_view Digits);
// Eight little-endian digits as a 32-bit number.
std::uint32_t ReadLE32(std::string_view Digits);
std::string WriteLE32(std::uint32_t Value);

// Nesting depth guard for collections read from untrusted text or bytes.
constexpr int MaxNesting = 64;
class NestingGuard {
public:
    NestingGuard();
    ~NestingGuard();
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

} // namespace postgresql_detail::pggis
