// Small pieces both wire forms of values (binary and text) use: the
// connection settings a conversion runs under, the value object in a record
// slot, a raw store, and the out-of-range failure.
#pragma once

#include <cstring>
#include <string>

#include "data/postgresql/PgConverters.h"
#include "data/postgresql/detail/PgValueTexts.h"
#include "data/storage/CLRClasses.h"
#include "platform/NumberFormat.h"

namespace detail {

// The connection's settings, or the defaults when converting without one.
inline const PgConnectionState& StateOf(const PgConnectionState* Connection) {
    static const PgConnectionState defaults;
    return Connection ? *Connection : defaults;
}

template <class T> T* ObjectAt(void* Dest) {
    return static_cast<T*>(static_cast<TSharedObject*>(LoadSlot(Dest)));
}

template <class T> void Store(void* Dest, T Value) {
    std::memcpy(Dest, &Value, sizeof(T));
}

[[noreturn]] inline void OutOfRange(const std::string& Value, const char* Target) {
    throw EConvertError(Format(pgvaluetext::ValueOutOfRange, {Value, Target}));
}

} // namespace detail
