// A small in-memory table over TMemData for the storage tests: fields are
// declared up front, rows are built in one record buffer and appended.
#pragma once

#include "data/storage/MemData.h"
#include "data/storage/MemFilter.h"

#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>

namespace memtest {

struct FieldSpec {
    const char* name;
    TDataType type;
    int length = 0;
    TFieldDescKind kind = fdkData;
};

inline double MSecsOf(double dateTime) {
    return TimeStampToMSecs(DateTimeToTimeStamp(dateTime));
}

class Table {
public:
    Table(std::initializer_list<FieldSpec> fields) {
        data.SetAutoInitFields(false);
        for (const auto& f : fields)
            data.AddField(f.name, f.type, f.length, f.kind);
        data.InitFields();
        data.Open();
        buf = data.AllocRecBuf();
        NewRow();
    }
    ~Table() {
        Discard();
        data.Close();
        TData::FreeRecBuf(buf);
    }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    TFieldDesc& F(const char* name) { return data.FieldByName(name); }

    // Starts a fresh row in the buffer: every field null, new blobs.
    void NewRow() {
        Discard();
        data.InitRecord(buf);
        data.CreateComplexFields(buf, true);
        owned = true;
    }
    // Releases the objects of a fresh row that was never stored.
    void Discard() {
        if (owned) data.FreeComplexFields(buf, true);
        owned = false;
    }
    Table& Int(const char* name, std::int32_t v) {
        data.PutField(F(name), buf, &v, 4);
        return *this;
    }
    Table& Int64(const char* name, std::int64_t v) {
        data.PutField(F(name), buf, &v, 8);
        return *this;
    }
    Table& Dbl(const char* name, double v) {
        data.PutField(F(name), buf, &v, 8);
        return *this;
    }
    Table& Str(const char* name, const std::string& v) {
        data.PutFieldString(F(name), buf, v);
        return *this;
    }
    Table& Bool(const char* name, bool v) {
        std::int16_t b = v ? -1 : 0;
        data.PutField(F(name), buf, &b, 2);
        return *this;
    }
    Table& DateTime(const char* name, double dt) {
        const double ms = MSecsOf(dt);
        data.PutField(F(name), buf, &ms, 8);
        return *this;
    }
    Table& Null(const char* name) {
        data.PutField(F(name), buf, nullptr, 0);
        return *this;
    }
    void Append() {
        data.AppendRecord(buf);
        owned = false; // the row took the buffer's objects
        NewRow();
    }

    // Reads of the current row (copied into the buffer first).
    void Load() {
        Discard();
        data.GetRecord(buf);
    }
    bool IsNull(const char* name) { return data.GetNull(F(name), buf); }
    std::int32_t GetInt(const char* name) {
        std::int32_t v = 0;
        std::memcpy(&v, static_cast<std::uint8_t*>(buf) + F(name).DataOffset(), 4);
        return v;
    }
    double GetDbl(const char* name) {
        double v = 0;
        std::memcpy(&v, static_cast<std::uint8_t*>(buf) + F(name).DataOffset(), 8);
        return v;
    }
    std::string GetStr(const char* name) { return data.GetFieldString(F(name), buf); }

    // Editing the current row.
    void Edit() {
        Discard();
        data.GetRecord(buf);
        data.EditRecord(buf);
    }
    void Post() {
        data.PostRecord(buf);
        NewRow();
    }

    // The values of one integer field over the visible rows, in order.
    std::vector<int> Ints(const char* name) {
        std::vector<int> out;
        Discard();
        data.SetToBegin();
        for (;;) {
            data.GetNextRecord(buf);
            if (data.GetEOF()) break;
            out.push_back(IsNull(name) ? -999 : GetInt(name));
        }
        NewRow();
        return out;
    }
    std::vector<std::string> Strs(const char* name) {
        std::vector<std::string> out;
        Discard();
        data.SetToBegin();
        for (;;) {
            data.GetNextRecord(buf);
            if (data.GetEOF()) break;
            out.push_back(IsNull(name) ? "<null>" : GetStr(name));
        }
        NewRow();
        return out;
    }
    // Moves to the visible row whose integer field has that value.
    bool Seek(const char* name, int value) {
        Discard();
        data.SetToBegin();
        for (;;) {
            data.GetNextRecord(buf);
            if (data.GetEOF()) return false;
            if (!IsNull(name) && GetInt(name) == value) return true;
        }
    }

    TMemData data;
    void* buf = nullptr;
    bool owned = false; // buf holds objects no row owns
};

} // namespace memtest
