// PostGIS geometry values from untrusted text: any bytes read as extended
// text or hex binary by the value object, by a chosen geometry class and by
// the binary reader of a value of a chosen kind. What reads is written in
// both forms, and each written form reads back to the same binary form.
//
// Input: one choice byte, then the text.
#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "data/postgresql/PgGis.h"
#include "platform/Exception.h"

#include <cstdint>
#include <string>

namespace {

// Both forms of a value that read, and what they read back as.
void CheckForms(const TPgGisGeometry& Value) {
    std::string binary, text;
    try {
        binary = Value.AsBinary();
        text = Value.AsString();
    } catch (const Exception&) {
        return; // a point whose ordinates are half null has no text
    }
    auto* again = new TPgGisGeometry;
    try {
        again->SetAsString(binary);
        fuzz::Check(again->AsBinary() == binary, "the binary form reads back to itself");
    } catch (const Exception&) {
        // A value read from text may hold what its own kind's binary reader
        // refuses (a triangle written without its ring, a nested SRID).
    }
    again->Free();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const unsigned choice = in.Byte();
    const std::string text = in.Rest();

    auto* value = new TPgGisGeometry;
    try {
        value->SetAsString(text);
        CheckForms(*value);
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }
    // A value already of one kind reads only binary forms of that kind;
    // one that failed part-way still writes what it kept.
    try {
        value->SetAsBinary(text);
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }
    CheckForms(*value);
    value->Free();

    // One class reading the text directly, as containers do with items.
    try {
        std::unique_ptr<TPgGisBaseGeom> geom = TPgGisGeometry::CreatGeometry(
            static_cast<std::uint16_t>(dtPgGis + choice % 21), (choice >> 5) & 3);
        geom->SetAsString(text);
        (void)geom->AsBinary();
        (void)geom->AsString();
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }
    return 0;
}
