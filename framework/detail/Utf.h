// UTF-8/UTF-16 conversions of the storage units: invalid input becomes
// U+FFFD and never raises.
#pragma once

#include <string>
#include <string_view>

namespace framework_detail {
std::u16string Utf8ToUtf16Lenient(std::string_view s);
std::string Utf16ToUtf8Lenient(std::u16string_view s);
} // namespace framework_detail
