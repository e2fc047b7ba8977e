// Small pieces both wire forms of values (binary and text) use: the
// connection settings a conversion runs under, the value object in a record
// slot, a raw store, and the out-of-range failure.
#pragma once

#include <cstring>
#include <string>

#include "data/postgresql/PgConverters.h"
#include "data/postgresql/detail/PgValueTexts.h"
#include "data/storage/CLRClasses.h"
#include "data/storage/MemBlob.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "framework/Variant.h"

namespace postgresql_detail {

// The connection's settings, or the defaults when converting without one.
inline const PgConnectionState& StateOf(const PgConnectionState* Connection) {
    static const PgConnectionState defaults;
    return Connection ? *Connection : defaults;
}

template <class T> T* ObjectAt(void* Dest) {
    return static_cast<T*>(static_cast<TSharedObject*>(storage_detail::LoadSlot(Dest)));
}

template <class T> void Store(void* Dest, T Value) {
    std::memcpy(Dest, &Value, sizeof(T));
}

[[noreturn]] inline void OutOfRange(const std::string& Value, const char* Target) {
    throw EConvertError(Format(pgvaluetext::ValueOutOfRange, {Value, Target}));
}

// Text in the connection's client encoding (UTF-8 when it has none).
inline TBytes EncodeText(Encoding* ClientEncoding, const std::string& Text) {
    if (!ClientEncoding) return TBytes(Text.begin(), Text.end());
    return ClientEncoding->GetBytes(std::string_view(Text));
}

// The bytes of a value sent as text or bytea: a byte array as it is; a blob
// as its bytes (Raw) or as its text in the client encoding; a string in the
// client encoding. False for any other kind, which the caller decides on.
inline bool TextValueBytes(const Variant& Value, Encoding* ClientEncoding, bool Raw, TBytes& Bytes) {
    if (VarIsArray(Value)) {
        if ((Value.VType() & varTypeMask) != varByte || VarArrayDimCount(Value) != 1)
            throw Exception(pgvaluetext::CannotConvertType);
        Bytes = Value.AsBytes();
    } else if (Value.VType() == varUnknown) {
        auto* blob = dynamic_cast<TBlob*>(Value.AsObject());
        if (!blob) throw Exception(pgvaluetext::CannotConvertType);
        if (Raw)
            Bytes = blob->AsBytes();
        else if (blob->IsUnicode())
            Bytes = EncodeText(ClientEncoding, Utf16ToUtf8(blob->AsWideString()));
        else
            Bytes = EncodeText(ClientEncoding, Cp1252ToUtf8(blob->AsAnsiString()));
    } else if (VarIsStr(Value)) {
        Bytes = EncodeText(ClientEncoding, Value.AsString());
    } else {
        return false;
    }
    return true;
}

} // namespace postgresql_detail
