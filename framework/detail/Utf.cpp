// UTF-8/UTF-16 conversions of the storage units, through the platform's.
#include "framework/detail/Utf.h"

#include "framework/Text.h"

namespace framework_detail {

std::u16string Utf8ToUtf16Lenient(std::string_view s) {
    return ::Utf8ToUtf16(s);
}
std::string Utf16ToUtf8Lenient(std::u16string_view s) {
    return ::Utf16ToUtf8(s);
}

} // namespace framework_detail
