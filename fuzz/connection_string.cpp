// Connection strings given to a connection (the universal one, with the
// PostgreSQL provider registered so that its keys are known): any text is
// taken or refused with the builder's error, and the text the connection
// writes of its settings is read back to the same settings (after one
// round, which drops the quotes and edge blanks the format itself drops).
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
    // A value the format takes as quoted already (in double quotes) or
    // trims (blanks at its edges) comes back normalised once; from then
    // on the text must stay the same.
    std::string again;
    try {
        again = Rewritten(written);
    } catch (const Exception&) {
        fuzz::Check(false, "a connection reads the connection string it wrote");
    }
    fuzz::Check(Rewritten(again) == again,
                "settings read from a written connection string are the same settings");
    return 0;
}
