// Filter expressions of the memory record store, as a user types them into
// a dataset's Filter: parsed, then evaluated over rows of every field kind
// (nulls included); a bad expression fails with the filter's error.
//
// Input: one byte of options, then the expression.
#include "FuzzInput.h"

#include "platform/Exception.h"
#include "tests/data/storage/MemTestTable.h"

#include <cstdint>
#include <string>

namespace {

struct Rows : memtest::Table {
    Rows()
        : Table({{"ID", dtInt32},
                 {"NAME", dtString, 20},
                 {"QTY", dtInt32},
                 {"PRICE", dtFloat},
                 {"ACTIVE", dtBoolean},
                 {"BORN", dtDateTime},
                 {"Full Name", dtWideString, 20},
                 {"BIG", dtInt64}}) {
        Int("ID", 1).Str("NAME", "O'Brien").Int("QTY", 2147483647).Dbl("PRICE", -1e300).Bool("ACTIVE", true);
        DateTime("BORN", 32874.5).Str("Full Name", "Ana \xC3\xA7").Int64("BIG", INT64_MIN).Append();
        Int("ID", 2).Str("NAME", "%_*").Int("QTY", -2147483647 - 1).Dbl("PRICE", 0.5).Bool("ACTIVE", false);
        DateTime("BORN", -693593).Str("Full Name", "").Int64("BIG", INT64_MAX).Append();
        Int("ID", 3).Append(); // every other field null
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t options = in.Byte();
    Rows rows;
    rows.data.SetFilterCaseInsensitive(options & 1);
    rows.data.SetFilterNoPartialCompare(options & 2);
    try {
        rows.data.SetFilterText(in.Rest());
        rows.data.FilterUpdated();
        rows.Ints("ID");
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }
    return 0;
}
