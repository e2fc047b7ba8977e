// The value type of the record store's expression evaluator: what a field or
// literal is worth while a filter, constraint or sort key is computed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace storage_detail {

struct ExprValue {
    enum Kind : std::uint8_t { Empty, Null, Bool, Int, Double, Date, Text, Bytes, Array };

    ExprValue() = default;
    explicit ExprValue(Kind k) : kind(k) {}

    Kind kind = Empty;
    bool b = false;
    std::int64_t i = 0;
    double d = 0;                    // Double and Date (days from 30 December 1899)
    std::u16string s;                // Text
    std::vector<std::uint8_t> bytes; // Bytes
    std::vector<ExprValue> items;    // Array (IN lists)

    static ExprValue MakeNull() { return ExprValue{Null}; }
    static ExprValue MakeBool(bool v) {
        ExprValue r{Bool};
        r.b = v;
        return r;
    }
    static ExprValue MakeInt(std::int64_t v) {
        ExprValue r{Int};
        r.i = v;
        return r;
    }
    static ExprValue MakeDouble(double v) {
        ExprValue r{Double};
        r.d = v;
        return r;
    }
    static ExprValue MakeDate(double v) {
        ExprValue r{Date};
        r.d = v;
        return r;
    }
    static ExprValue MakeText(std::u16string v) {
        ExprValue r{Text};
        r.s = std::move(v);
        return r;
    }

    bool IsNull() const { return kind == Null || kind == Empty; }
    bool IsNumeric() const { return kind == Int || kind == Double || kind == Bool; }
    double AsDouble() const;
    // Text form of a value, as a string conversion would give it.
    std::u16string AsText() const;
};

} // namespace storage_detail
