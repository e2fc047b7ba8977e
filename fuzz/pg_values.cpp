// Column values as a server sends them in DataRow messages, read by the
// binary and the text codec into every kind of record slot and value object
// the provider uses, under every session setting that changes the reading;
// value objects are then turned into text and dates as the datasets do. A
// value the type cannot hold fails with the codec's error, and the reader
// always consumes exactly the value's bytes, so the row stays in step.
//
// Input: type choice, codec and settings bits, then the value's bytes.
#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/PgConverters.h"
#include "data/postgresql/PgObjectsUni.h"
#include "data/postgresql/PgTypes.h"
#include "data/storage/MemBlob.h"
#include "platform/Exception.h"
#include "tests/data/postgresql/support/FakeVio.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The column types of the provider: the record slot type and the server
// type it was described with.
struct ColumnType {
    TDataType Data, Sub;
};
constexpr ColumnType Types[] = {
    {dtString, dtString},
    {dtString, dtFixedChar},
    {dtString, dtPgName},
    {dtString, dtPgChar},
    {dtString, dtPgBit},
    {dtString, dtPgVarBit},
    {dtWideString, dtString},
    {dtWideString, dtFixedChar},
    {dtMemo, dtMemo},
    {dtMemo, dtPgJsonb},
    {dtWideMemo, dtWideMemo},
    {dtWideMemo, dtPgJsonb},
    {dtBlob, dtBlob},
    {dtInt16, dtInt16},
    {dtInt32, dtInt32},
    {dtInt64, dtInt64},
    {dtFloat, dtFloat},
    {dtFloat, dtPgSingle},
    {dtBoolean, dtBoolean},
    {dtCurrency, dtCurrency},
    {dtBCD, dtPgNumeric},
    {dtFMTBCD, dtPgNumeric},
    {dtInt16, dtPgNumeric},
    {dtInt32, dtPgNumeric},
    {dtInt64, dtPgNumeric},
    {dtFloat, dtPgNumeric},
    {dtFloat, dtPgNumericFloating},
    {dtPgNumeric, dtPgNumeric},
    {dtPgNumericFloating, dtPgNumericFloating},
    {dtDate, dtDate},
    {dtTime, dtTime},
    {dtDateTime, dtDateTime},
    {dtDateTime, dtPgTimeStampTZ},
    {dtTime, dtPgTimeTZ},
    {dtSQLTimeStamp, dtPgTime},
    {dtSQLTimeStamp, dtPgTimeStamp},
    {dtPgDate, dtPgDate},
    {dtPgTime, dtPgTime},
    {dtPgTime, dtPgTimeTZ},
    {dtPgTimeStamp, dtPgTimeStamp},
    {dtPgTimeStamp, dtPgTimeStampTZ},
    {dtPgTimeStampTZ, dtPgTimeStampTZ},
    {dtPgInterval, dtPgInterval},
    {dtGuid, dtGuid},
    {dtInt32, dtOID},
    {dtPgLargeObject, dtPgLargeObject},
    {dtCursor, dtCursor},
    {dtBytes, dtBytes},
    {dtVarBytes, dtVarBytes},
    {dtPgPoint, dtPgPoint},
};
constexpr unsigned TypeCount = sizeof Types / sizeof Types[0];

// Uses a value object the way datasets and reports do.
void Use(TSharedObject* object) {
    if (auto* stamp = dynamic_cast<TCustomPgTimeStamp*>(object)) {
        stamp->AsString();
        stamp->AsDateTime();
        stamp->AsSQLTimeStamp();
    } else if (auto* numeric = dynamic_cast<TPgNumeric*>(object)) {
        numeric->AsString();
        numeric->AsFloat();
    } else if (auto* value = dynamic_cast<TPgSharedObject*>(object)) {
        value->AsString();
    } else if (auto* blob = dynamic_cast<TBlob*>(object)) {
        blob->AsBytes();
        if (blob->IsUnicode()) blob->AsWideString();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const ColumnType type = Types[in.Pick(TypeCount)];
    const std::uint8_t bits = in.Byte(), more = in.Byte();
    const bool binary = bits & 1;
    postgresql_detail::PgConnectionState state;
    state.FIntegerDateTimes = !(bits & 2);
    state.FUseUnicode = bits & 4;
    state.FUuidWithBraces = bits & 8;
    state.FTimeKind = (bits >> 4) & 1;
    state.FByteaOutputAsHex = !(bits & 32);
    state.FMajorServerVersion = (bits & 64) ? 8 : 15;
    state.FDateStyle = static_cast<TDateStyle>(more % 6);
    state.FDateOrder = static_cast<TDateOrder>((more / 6) % 5);
    const bool trim = more & 128;
    const std::string value = in.Rest();

    TPgSQLNet net;
    TPgNetBufferProvider source(&net);
    auto vio = std::make_unique<testsupport::FakeVio>();
    vio->Feed(value + "~"); // the byte after the value must come next
    net.SetVio(std::move(vio));

    alignas(8) std::uint8_t slot[256] = {};
    TSharedObject* object = TPgSQLRecordSet::InternalCreateComplexField(type.Data, type.Sub, nullptr);
    if (object) storage_detail::StoreSlot(slot, object->GetGCHandle());
    int length = static_cast<int>(value.size());
    try {
        if (binary)
            TPgBinaryConverter::ReadValue(&source, length, slot, type.Data, type.Sub, trim, &state,
                                          sizeof slot);
        else
            TPgTextConverter::ReadValue(&source, length, slot, type.Data, type.Sub, trim, &state,
                                        sizeof slot);
        Use(object);
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }
    fuzz::Check(net.ReadByte() == '~', "a value's reader consumes exactly the value");
    if (object) object->Free();
    return 0;
}
