// Connection strings given to a connection (the universal one, with the
// PostgreSQL provider registered so that its keys are known): any text is
// taken or refused with the builder's error, and the text the connection
// writes of its settings is read back to the same settings (once the quotes
// and edge blanks the format itself drops are gone).
#include "FuzzCheck.h"

#include "data/access/Uni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"
#include "platform/Exception.h"

#include <cstdint>
#include <string>

namespace {

// The connection string a fresh connection writes after reading Text.
std::string Rewritten(const std::string& text) {
    TUniConnection conn(nullptr);
    conn.ConnectionStringBuilder().SetConnectionString(text);
    return conn.ConnectionStringBuilder().GetConnectionString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = (InitPostgreSQLUniProvider(), true);
    (void)registered;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string written;
    try {
        written = Rewritten(text);
    } catch (const Exception&) {
        return 0;
    }
    // Control characters: the lexer takes a zero byte for the end of the
    // text and reads the others only in quotes, while a value that starts
    // and ends with a double quotation mark is written as it is (taken as
    // quoted already). Such a text is read or refused, but promises nothing
    // about what it writes.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20) return 0;
    // A value the format takes as quoted already (one quoted text) is
    // written as it is and loses one level of quotes on each reading, and
    // blanks at a value's edges are trimmed: the text settles after a few
    // rounds and is never refused.
    std::string previous = written;
    for (int round = 0; round < 64; ++round) {
        std::string next;
        try {
            next = Rewritten(previous);
        } catch (const Exception&) {
            fuzz::Check(false, "a connection reads the connection string it wrote");
        }
        if (next == previous) return 0;
        previous = next;
    }
    fuzz::Check(false, "settings read from a written connection string settle");
    return 0;
}
