// Reading field values of the current row while browsing takes a shorter way
// than reading them while editing (numbers and dates straight from the
// record, blobs without a stream). Both ways must give the same answers for
// every getter, value and type.
#include "MemDSTestSupport.h"

#include "framework/DateTime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace memdstest;

namespace {

std::vector<Column> Columns() {
    return {{"I16", dtInt16},    {"U16", dtUInt16}, {"I32", dtInt32},  {"U32", dtUInt32},
            {"I64", dtInt64},    {"F", dtFloat},    {"C", dtCurrency}, {"D", dtDateTime},
            {"S", dtString, 20}, {"M", dtMemo},     {"W", dtWideMemo}};
}

// One row: a value for every column as the application sets it, or nothing
// (null).
struct RowValues {
    const char* name;
    std::function<void(TMemDataSet&)> set;
};

std::string LongText(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += char('a' + i % 26);
    return s;
}

std::vector<RowValues> Rows() {
    return {
        {"nulls", [](TMemDataSet&) {}},
        {"zeros and empty texts",
         [](TMemDataSet& ds) {
             for (const char* f : {"I16", "U16", "I32", "U32", "I64", "F", "C"})
                 ds.FieldByName(f)->SetAsInteger(0);
             ds.FieldByName("D")->SetAsDateTime(0);
             for (const char* f : {"S", "M", "W"})
                 ds.FieldByName(f)->SetAsString("");
         }},
        {"extremes",
         [](TMemDataSet& ds) {
             ds.FieldByName("I16")->SetAsInteger(-32768);
             ds.FieldByName("U16")->SetAsInteger(65535);
             ds.FieldByName("I32")->SetAsInteger(std::numeric_limits<std::int32_t>::min());
             ds.FieldByName("U32")->SetAsLargeInt(4294967295LL);
             ds.FieldByName("I64")->SetAsLargeInt(std::numeric_limits<std::int64_t>::max());
             ds.FieldByName("F")->SetAsFloat(-1.5e300);
             ds.FieldByName("C")->SetAsFloat(1e-300);
             // A time of day with milliseconds, before the epoch day.
             ds.FieldByName("D")->SetAsDateTime(-700.123456789);
             ds.FieldByName("S")->SetAsString(LongText(20));
             // Longer than one piece of the store's blobs.
             ds.FieldByName("M")->SetAsString(LongText(70000));
             ds.FieldByName("W")->SetAsString(LongText(70001));
         }},
        {"non-ASCII and fractions",
         [](TMemDataSet& ds) {
             ds.FieldByName("I16")->SetAsInteger(-1);
             ds.FieldByName("U16")->SetAsInteger(1);
             ds.FieldByName("I32")->SetAsInteger(2147483647);
             ds.FieldByName("U32")->SetAsLargeInt(0);
             ds.FieldByName("I64")->SetAsLargeInt(-9007199254740993LL);
             ds.FieldByName("F")->SetAsFloat(2.675);
             ds.FieldByName("C")->SetAsFloat(-0.5);
             ds.FieldByName("D")->SetAsDateTime(45291.999999);
             ds.FieldByName("S")->SetAsString("ação é €");
             ds.FieldByName("M")->SetAsString("Crème brûlée – 2 €");
             ds.FieldByName("W")->SetAsString("日本語 ação 😀");
         }},
    };
}

std::string Exact(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Every getter's answer for a field: its value, or the error it raises.
std::vector<std::string> Answers(TField* f) {
    auto answer = [](auto get) {
        try {
            return get();
        } catch (const Exception& e) {
            return "error: " + e.Message();
        }
    };
    return {
        answer([&] { return std::string(f->IsNull() ? "null" : "not null"); }),
        answer([&] { return f->AsString(); }),
        answer([&] { return std::to_string(f->AsInteger()); }),
        answer([&] { return std::to_string(f->AsLargeInt()); }),
        answer([&] { return Exact(f->AsFloat()); }),
        answer([&] { return Exact(f->AsDateTime()); }),
        answer([&] { return VarToStr(f->AsVariant()); }),
        answer([&] { return std::to_string(f->AsWideString().size()); }),
    };
}

TEST(MemDSReads, BrowsingReadsTheSameAsEditing) {
    auto ds = MakeDataSet(Columns());
    ds->Open();
    const auto rows = Rows();
    for (const RowValues& row : rows) {
        ds->Append();
        row.set(*ds);
        ds->Post();
    }
    ds->First();
    for (const RowValues& row : rows) {
        ASSERT_FALSE(ds->Eof());
        std::vector<std::vector<std::string>> browsing;
        for (TField* f : ds->Fields())
            browsing.push_back(Answers(f));
        ds->Edit();
        for (int i = 0; i < ds->Fields().Count(); ++i) {
            TField* f = ds->Fields()[i];
            EXPECT_TRUE(browsing[size_t(i)] == Answers(f)) << row.name << ", field " << f->FieldName();
        }
        ds->Cancel();
        ds->Next();
    }
}

TEST(MemDSReads, BlobReadsMatchTheStream) {
    auto ds = MakeDataSet(Columns());
    ds->Open();
    for (const RowValues& row : Rows()) {
        ds->Append();
        row.set(*ds);
        ds->Post();
    }
    for (ds->First(); !ds->Eof(); ds->Next()) {
        for (const char* name : {"M", "W"}) {
            TField* f = ds->FieldByName(name);
            auto stream = ds->CreateBlobStream(f, bmRead);
            ASSERT_TRUE(stream);
            std::string bytes;
            ASSERT_TRUE(ds->GetBlobBytes(f, bytes));
            EXPECT_TRUE(stream->ReadRemaining() == bytes) << name;
        }
    }
    // While a row is edited its stored value is the old value; a cancelled
    // edit leaves the stored value to read.
    ds->First();
    ds->MoveBy(2);
    ds->Edit();
    ds->FieldByName("M")->SetAsString("changed");
    EXPECT_EQ("changed", ds->FieldByName("M")->AsString());
    EXPECT_TRUE(VarToStr(ds->FieldByName("M")->OldValue()) == LongText(70000));
    ds->Cancel();
    EXPECT_TRUE(ds->FieldByName("M")->AsString() == LongText(70000));
}

// A store that knows better than the record's null flag (a provider whose
// value objects carry their own nullness) keeps its say on the short way.
class NullsOwnColumn : public TestRecordSet {
public:
    using TestRecordSet::TestRecordSet;
    bool GetNull(const TFieldDesc& field, void* recBuf) override {
        return field.Name() == "HIDDEN" || TestRecordSet::GetNull(field, recBuf);
    }
};

TEST(MemDSReads, StoreDecidesNullness) {
    TMemDataSet ds(nullptr);
    ds.SetIRecordSet(
        std::make_unique<NullsOwnColumn>(std::vector<Column>{{"HIDDEN", dtInt32}, {"SHOWN", dtInt32}}));
    ds.Open();
    ds.Append();
    ds.FieldByName("HIDDEN")->SetAsInteger(7);
    ds.FieldByName("SHOWN")->SetAsInteger(8);
    ds.Post();
    EXPECT_TRUE(ds.FieldByName("HIDDEN")->IsNull());
    EXPECT_EQ(0, ds.FieldByName("HIDDEN")->AsInteger());
    EXPECT_EQ("", ds.FieldByName("HIDDEN")->AsString());
    EXPECT_EQ(8, ds.FieldByName("SHOWN")->AsInteger());
}

// An empty dataset has no current row: every field reads null.
TEST(MemDSReads, EmptyDataSetReadsNull) {
    auto ds = MakeDataSet(Columns());
    ds->Open();
    for (TField* f : ds->Fields()) {
        EXPECT_TRUE(f->IsNull()) << f->FieldName();
        EXPECT_EQ("", f->AsString()) << f->FieldName();
    }
    EXPECT_EQ(0, ds->FieldByName("I64")->AsLargeInt());
    EXPECT_EQ(0.0, ds->FieldByName("D")->AsDateTime());
}

} // namespace
