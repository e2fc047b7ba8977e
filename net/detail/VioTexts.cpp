// Filling the socket stream texts.
#include "net/detail/VioTexts.h"

#include "platform/Socket.h"

#include <cstdio>

namespace net_detail::texts {

// Expands a message template in one pass, copying plain text and replacing the placeholders with
// the name, the system's description and the code in decimal or hexadecimal.
std::string FormatSocketError(const char* Template, int Code, const std::string* Name) {
    const std::string description = platform::SocketErrorDescription(Code);
    std::string out;
    // Without a name, the first "%s" already takes the description.
    bool nameUsed = Name == nullptr;
    for (const char* p = Template; *p != '\0'; ++p) {
        // A "%" ending the template is copied as it stands.
        if (*p != '%' || p[1] == '\0') {
            out += *p;
            continue;
        }
        ++p;
        char buf[16];
        switch (*p) {
        case 's':
            if (!nameUsed) {
                out += *Name;
                nameUsed = true;
            } else {
                out += description;
            }
            break;
        case 'd':
            std::snprintf(buf, sizeof buf, "%d", Code);
            out += buf;
            break;
        case 'X':
            std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(Code));
            out += buf;
            break;
        default:
            // Unknown placeholders stay whole, so "%%" remains two characters.
            out += '%';
            out += *p;
        }
    }
    return out;
}

} // namespace net_detail::texts
