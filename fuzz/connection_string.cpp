// Connection strings given to a connection (the universal one, with the
// PostgreSQL provider registered so that its keys are known): any text is
// taken or refused with the builder's error, and the text the connection
// writes of its settings is read back to the same settings.
#include "FuzzCheck.h"

#include "data/access/Uni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"
#include "platform/Exception.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = (InitPostgreSQLUniProvider(), true);
    (void)registered;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string written;
    try {
        TUniConnection conn(nullptr);
        conn.ConnectionStringBuilder().SetConnectionString(text);
        written = conn.ConnectionStringBuilder().GetConnectionString();
    } catch (const Exception&) {
        return 0;
    }
    TUniConnection again(nullptr);
    try {
        again.ConnectionStringBuilder().SetConnectionString(written);
    } catch (const Exception& e) {
        fuzz::Check(false, "a connection reads the connection string it wrote");
    }
    fuzz::Check(again.ConnectionStringBuilder().GetConnectionString() == written,
                "settings read from a written connection string are the same settings");
    return 0;
}
