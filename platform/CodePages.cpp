// Code-page conversion through iconv: the code page's iconv name, and the
// conversion loops that replace what cannot be converted instead of failing.
#include "platform/CodePages.h"

#include "platform/Exception.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace platform {

namespace {

// The iconv name of a code page number, or empty for one it has no name for.
std::string IconvName(std::uint32_t cp) {
    if (cp >= 28591 && cp <= 28606 && cp != 28602 && cp != 28604)
        return "ISO-8859-" + std::to_string(cp - 28590);
    switch (cp) {
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 20127:
        return "ASCII";
    case 51932:
        return "EUC-JP";
    case 50220:
        return "ISO-2022-JP";
    case 54936:
        return "GB18030";
    case 65000:
        return "UTF-7";
    case 65001:
        return "UTF-8";
    case 10000:
        return "MACINTOSH";
    default:
        break;
    }
    if (cp > 0 && cp < 2000) return "CP" + std::to_string(cp);
    return std::string();
}

[[noreturn]] void Unsupported(std::uint32_t cp) {
    throw EOSError("Code page " + std::to_string(cp) + " cannot be converted on this system");
}

// One iconv descriptor for the length of a conversion.
class Converter {
public:
    Converter(const std::string& to, const std::string& from)
        : FHandle(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (Ok()) iconv_close(FHandle);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool Ok() const { return FHandle != reinterpret_cast<iconv_t>(-1); }

    // Converts all of in; on a sequence it cannot take, skips `skip` input
    // bytes and writes `replacement` instead.
    std::string Run(std::string_view in, size_t skip, std::string_view replacement) {
        std::string out;
        char buffer[4096];
        char* src = const_cast<char*>(in.data());
        size_t left = in.size();
        while (left > 0) {
            char* dst = buffer;
            size_t room = sizeof buffer;
            const size_t r = iconv(FHandle, &src, &left, &dst, &room);
            out.append(buffer, size_t(dst - buffer));
            if (r != size_t(-1)) continue;
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (an incomplete sequence at the end).
            const size_t n = std::min(skip, left);
            src += n;
            left -= n;
            out.append(replacement);
        }
        char* dst = buffer;
        size_t room = sizeof buffer;
        iconv(FHandle, nullptr, nullptr, &dst, &room);
        out.append(buffer, size_t(dst - buffer));
        return out;
    }

private:
    iconv_t FHandle;
};

} // namespace

bool CodePageSupported(std::uint32_t codePage) {
    const std::string name = IconvName(codePage);
    if (name.empty()) return false;
    Converter c(name, "UTF-16LE");
    return c.Ok();
}

bool CodePageIsSingleByte(std::uint32_t cp) {
    switch (cp) {
    case 874:
    case 437:
    case 850:
    case 852:
    case 855:
    case 866:
    case 20127:
    case 20866:
    case 21866:
    case 10000:
        return true;
    default:
        return (cp >= 1250 && cp <= 1258) || (cp >= 28591 && cp <= 28606);
    }
}

std::string Utf16ToCodePage(std::uint32_t codePage, std::u16string_view text) {
    const std::string name = IconvName(codePage);
    if (name.empty()) Unsupported(codePage);
    Converter c(name, "UTF-16LE");
    if (!c.Ok()) Unsupported(codePage);
    // A unit the code page lacks is skipped (both bytes) and becomes '?'.
    return c.Run(std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * 2), 2, "?");
}

std::u16string CodePageToUtf16(std::uint32_t codePage, std::string_view bytes) {
    const std::string name = IconvName(codePage);
    if (name.empty()) Unsupported(codePage);
    Converter c("UTF-16LE", name);
    if (!c.Ok()) Unsupported(codePage);
    const std::string wide = c.Run(bytes, 1, std::string_view("\xFD\xFF", 2));
    std::u16string out(wide.size() / 2, u'\0');
    std::memcpy(out.data(), wide.data(), out.size() * 2);
    return out;
}

} // namespace platform
