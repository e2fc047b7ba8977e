// The editing path of the memory dataset as an application drives it (Append,
// typed field setters, Post): every kind of value, every state a write may
// come in, the hooks a write runs, old values of a new record and what the
// data sources hear.
#include "MemDSTestSupport.h"

#include "framework/DateTime.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace memdstest;

namespace {

using Strings = std::vector<std::string>;

// Both kinds of store: one a class of its own (the dataset takes the store's
// steps one by one), one plain.
struct StoreKind {
    const char* name;
    std::unique_ptr<TMemDataSet> (*make)(const std::vector<Column>&);
};
const StoreKind StoreKinds[] = {
    {"a store class of its own", [](const std::vector<Column>& c) { return MakeDataSet(c); }},
    {"a plain store", MakePlainDataSet},
};

} // namespace

// Each setter writes through the field's own native form; columns whose store
// type is not the field's native one take the conversion path. The hooks see
// the new value once and the row reads back what was written.
TEST(MemDataSetEditPath, TypedWritesRunTheHooksAndReadBack) {
    struct Case {
        const char* name;
        Column column;
        std::function<void(TField*)> write;
        std::string expected; // AsString after the post
    };
    const std::string longText(300, 'z');
    const Case cases[] = {
        {"integer", {"V", dtInt32}, [](TField* f) { f->SetAsInteger(-7); }, "-7"},
        {"large integer", {"V", dtInt64}, [](TField* f) { f->SetAsLargeInt(1LL << 40); }, "1099511627776"},
        {"one-byte integer", {"V", dtInt8}, [](TField* f) { f->SetAsInteger(-5); }, "-5"},
        {"float", {"V", dtFloat}, [](TField* f) { f->SetAsFloat(2.25); }, "2.25"},
        {"text cut at the size", {"V", dtString, 4}, [](TField* f) { f->SetAsString("abcdef"); }, "abcd"},
        {"text in code page 1252", {"V", dtString, 8}, [](TField* f) { f->SetAsString("ação"); }, "ação"},
        {"text longer than 255",
         {"V", dtString, 300},
         [&](TField* f) { f->SetAsString(longText); },
         longText},
        {"wide text", {"V", dtWideString, 6}, [](TField* f) { f->SetAsString("€uro"); }, "€uro"},
        {"date",
         {"V", dtDate},
         [](TField* f) { f->SetAsDateTime(EncodeDate(2024, 2, 29) + 0.75); },
         DateToStr(EncodeDate(2024, 2, 29))},
        {"currency in a BCD column",
         {"V", dtBCD, 18, false, false, 2},
         [](TField* f) { f->SetAsCurrency(Currency::FromDouble(12.5)); },
         "12.5"},
        {"boolean", {"V", dtBoolean}, [](TField* f) { f->SetAsBoolean(true); }, "True"},
        {"variant into an integer", {"V", dtInt32}, [](TField* f) { f->SetAsVariant(Variant(11)); }, "11"},
        {"variant column", {"V", dtVariant}, [](TField* f) { f->SetAsVariant(Variant("x")); }, "x"},
    };
    for (const Case& c : cases)
        for (const StoreKind& kind : StoreKinds) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(kind.name);
            auto ds = kind.make({c.column});
            ds->Open();
            TField* f = ds->FieldByName("V");
            Strings events;
            f->OnValidate = [&](TField* field) { events.push_back("validate " + field->AsString()); };
            f->OnChange = [&](TField* field) { events.push_back("change " + field->AsString()); };
            ds->Append();
            EXPECT_FALSE(ds->Modified());
            c.write(f);
            EXPECT_TRUE(ds->Modified());
            ds->Post();
            EXPECT_EQ(events, (Strings{"validate " + c.expected, "change " + c.expected}));
            ASSERT_EQ(ds->RecordCount(), 1);
            ds->First();
            EXPECT_EQ(f->AsString(), c.expected);
            EXPECT_EQ(ds->RecNo(), 1);
        }
}

// Whether a write is allowed depends on the state and the field; refused
// writes store nothing and run no change event.
TEST(MemDataSetEditPath, WritesFollowTheStateAndTheReadOnlyFlag) {
    auto ds = MakeDataSet({{"ID", dtInt32}, {"CODE", dtInt32, 0, false, true}, {"NAME", dtString, 10}});
    ds->SetIndexFieldNames("CODE"); // the key state edits range bounds of this index
    ds->Open();
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(1);
    ds->Post();
    TField* id = ds->FieldByName("ID");
    TField* code = ds->FieldByName("CODE");
    ASSERT_TRUE(code->ReadOnly());
    int changes = 0;
    id->OnChange = code->OnChange = [&](TField*) { ++changes; };

    struct Case {
        const char* name;
        std::function<void()> enter; // puts the dataset into the state
        TField* field;
        std::string error;
        int changes;
    };
    const Case cases[] = {
        {"browse", [] {}, id, "Dataset not in edit or insert mode", 0},
        {"insert", [&] { ds->Append(); }, id, "no error", 1},
        {"edit", [&] { ds->Edit(); }, id, "no error", 1},
        {"read-only in insert", [&] { ds->Append(); }, code, "Field 'CODE' cannot be modified", 0},
        {"read-only in edit", [&] { ds->Edit(); }, code, "Field 'CODE' cannot be modified", 0},
        {"read-only in the key state", [&] { ds->SetRangeStart(); }, code, "no error", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.enter();
        changes = 0;
        EXPECT_EQ(ErrorOf([&] { c.field->SetAsInteger(5); }), c.error);
        EXPECT_EQ(changes, c.changes);
        if (c.error == "no error") {
            EXPECT_EQ(c.field->AsInteger(), 5);
        }
        if (ds->State() == dsSetKey)
            ds->Post(); // ends the key edit
        else
            ds->Cancel();
        EXPECT_EQ(ds->State(), dsBrowse);
    }
    // A default expression may fill a read-only field of a new record.
    code->SetDefaultExpression("'3'");
    ds->Append();
    EXPECT_EQ(code->AsInteger(), 3);
    ds->Cancel();
}

// In the calculation state only calculated fields are written, and such
// writes are no field change of the record.
TEST(MemDataSetEditPath, CalculationWritesOnlyCalculatedFieldsWithoutChangeEvents) {
    auto ds = MakeDataSet({{"QTY", dtInt32}, {"PRICE", dtFloat}});
    auto* total = new TFloatField(ds.get());
    total->SetFieldName("TOTAL");
    total->SetFieldKind(fkCalculated);
    auto* qty = new TIntegerField(ds.get());
    qty->SetFieldName("QTY");
    auto* price = new TFloatField(ds.get());
    price->SetFieldName("PRICE");
    for (TField* f : {static_cast<TField*>(qty), static_cast<TField*>(price), static_cast<TField*>(total)})
        f->SetDataSet(ds.get());
    std::string refused;
    int totalChanges = 0;
    total->OnChange = [&](TField*) { ++totalChanges; };
    ds->OnCalcFields = [&](TDataSet*) {
        total->SetAsFloat(qty->AsFloat() * price->AsFloat());
        refused = ErrorOf([&] { qty->SetAsInteger(0); });
    };
    ds->Open();
    ds->Append();
    qty->SetAsInteger(3);
    price->SetAsFloat(1.5);
    EXPECT_EQ(total->AsFloat(), 4.5);
    ds->Post();
    EXPECT_EQ(total->AsFloat(), 4.5);
    EXPECT_EQ(qty->AsInteger(), 3);
    EXPECT_EQ(refused, "Dataset not in edit or insert mode");
    EXPECT_EQ(totalChanges, 0);
}

// A new record has no old version: its old values are blank even when old
// values of another record were read just before.
TEST(MemDataSetEditPath, OldValuesOfANewRecordAreBlank) {
    auto ds = MakeDataSet({{"ID", dtInt32}, {"NAME", dtString, 10}});
    ds->Open();
    AddRow(*ds, {1, "one"});
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("uno");
    TRecordBuffer old = ds->GetOldRecBuf();
    ASSERT_NE(old, nullptr);
    TData& store = *ds->Data();
    EXPECT_FALSE(store.GetNull(*store.Fields()[1], old)) << "the old version of the edited row";
    ds->Cancel();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ds->Append();
        ds->FieldByName("ID")->SetAsInteger(2);
        old = ds->GetOldRecBuf();
        ASSERT_NE(old, nullptr);
        for (int i = 0; i < store.Fields().Count(); ++i)
            EXPECT_TRUE(store.GetNull(*store.Fields()[i], old)) << store.Fields()[i]->Name();
        EXPECT_TRUE(ds->FieldByName("NAME")->OldValue().IsNull());
        ds->Cancel();
    }
    ds->First();
    ds->Edit();
    old = ds->GetOldRecBuf();
    EXPECT_EQ(store.GetFieldString(*store.Fields()[1], old), "one") << "an edit reads the stored row again";
    ds->Cancel();
}

namespace {
class StateLink : public TDataLink {
public:
    Strings events;

protected:
    void CheckBrowseMode() override { events.push_back("check"); }
    void EditingChanged() override { events.push_back(Editing() ? "editing" : "not editing"); }
    void DataSetChanged() override { events.push_back("changed"); }
    void RecordChanged(TField* field) override {
        events.push_back(field ? "field " + field->FieldName() : "record");
    }
    void UpdateData() override { events.push_back("update"); }
};
} // namespace

// Controls hear every step of an append; with controls disabled they hear
// nothing until they are enabled again, and then once.
TEST(MemDataSetEditPath, SourcesHearAppendAndPostWhileControlsAreEnabled) {
    auto ds = MakeDataSet({{"ID", dtInt32}});
    ds->Open();
    TDataSource source(nullptr);
    source.SetDataSet(ds.get());
    StateLink link;
    link.SetDataSource(&source);
    Strings states;
    source.OnStateChange = [&](TObject*) { states.push_back(std::to_string(int(ds->State()))); };

    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(1);
    ds->Post();
    EXPECT_EQ(link.events, (Strings{"check", "editing", "changed", "field ID", "update", "check",
                                    "not editing", "changed"}));
    EXPECT_EQ(states, (Strings{std::to_string(int(dsInsert)), std::to_string(int(dsBrowse))}));

    link.events.clear();
    states.clear();
    ds->DisableControls();
    for (int i = 2; i <= 3; ++i) {
        ds->Append();
        ds->FieldByName("ID")->SetAsInteger(i);
        ds->Post();
    }
    EXPECT_TRUE(link.events.empty());
    EXPECT_TRUE(states.empty());
    ds->EnableControls();
    EXPECT_EQ(link.events, (Strings{"changed"}));
    EXPECT_EQ(ds->RecordCount(), 3);

    // Closing while controls are disabled is still reported when they come back.
    link.events.clear();
    ds->DisableControls();
    ds->Close();
    ds->EnableControls();
    EXPECT_FALSE(link.Active());
    link.SetDataSource(nullptr);
}

// The handler of a BCD field sees the value under validation in every form
// it asks for (it used to read the currency as a packed decimal and overrun
// its own variable).
TEST(MemDataSetEditPath, ValidatingABcdFieldSeesTheNewValue) {
    auto ds = MakeDataSet({{"AMT", dtBCD, 18, false, false, 2}});
    ds->Open();
    AddRow(*ds, {Variant(Currency::FromDouble(1))});
    TField* amt = ds->FieldByName("AMT");
    Strings seen;
    amt->OnValidate = [&](TField* f) {
        seen.push_back(f->AsString() + " " + BcdToStr(f->AsBCD()) + " " +
                       std::to_string(f->AsCurrency().ToDouble()));
        if (f->AsCurrency() < Currency::FromDouble(0)) throw EDatabaseError("Amount cannot be negative");
    };
    ds->Edit();
    amt->SetAsCurrency(Currency::FromDouble(12.34));
    amt->SetAsString("7.5");
    EXPECT_EQ(ErrorOf([&] { amt->SetAsCurrency(Currency::FromDouble(-2)); }), "Amount cannot be negative");
    EXPECT_EQ(amt->AsString(), "7.5") << "the refused value is not stored";
    ds->Post();
    EXPECT_EQ(seen, (Strings{"12.34 12.34 12.340000", "7.5 7.5 7.500000", "-2 -2 -2.000000"}));
}

namespace {
// A dataset class of its own: it hears every data event and every field
// write, as the data layer's datasets do through their overrides.
class ListeningDataSet : public TMemDataSet {
public:
    using TMemDataSet::TMemDataSet;
    Strings heard;

    void DataEvent(TDataEvent Event, std::intptr_t Info) override {
        if (Event == deFieldChange) heard.push_back("change " + reinterpret_cast<TField*>(Info)->FieldName());
        TMemDataSet::DataEvent(Event, Info);
    }

protected:
    void InternalSetFieldData(TField* Field, const void* Buffer, int BufferLen) override {
        heard.push_back("write " + Field->FieldName());
        TMemDataSet::InternalSetFieldData(Field, Buffer, BufferLen);
    }
    TFieldDesc* GetFieldDesc(int FieldNo) override {
        ++descLookups;
        return TMemDataSet::GetFieldDesc(FieldNo);
    }

public:
    int descLookups = 0;
};

std::vector<Column> AppendColumns() {
    return {{"ID", dtInt32}, {"PRICE", dtFloat}, {"NAME", dtString, 12}, {"SOLD", dtDate}};
}

// Appends rows the way an application does: Append, typed setters, Post.
void AppendRows(TMemDataSet& ds, int count) {
    TField* id = ds.FieldByName("ID");
    TField* price = ds.FieldByName("PRICE");
    TField* name = ds.FieldByName("NAME");
    TField* sold = ds.FieldByName("SOLD");
    for (int i = 1; i <= count; ++i) {
        ds.Append();
        id->SetAsInteger(i);
        price->SetAsFloat(i * 1.25);
        name->SetAsString("n" + std::to_string(i));
        sold->SetAsDateTime(45000 + i);
        ds.Post();
    }
}

// Every stored row as one text, straight from the store (no filter applies).
Strings StoredRows(TMemDataSet& ds) {
    Strings rows;
    auto* md = ds.MemData();
    for (TItemHeader* item = md->GetFirstItem(); item; item = item->Next) {
        std::string row;
        for (const auto& f : md->Fields()) {
            if (f->FieldDescKind() != fdkData) continue;
            Variant v;
            md->GetFieldAsVariant(*f, md->ItemRecBuf(item), v);
            row += (v.IsNull() ? std::string("<null>") : v.AsString()) + "|";
        }
        rows.push_back(row);
    }
    return rows;
}
} // namespace

// A plain memory dataset writes, appends and posts on a short path when
// nothing listens. Whatever listens (a handler, a calculated field, a data
// link, a filter, cached updates, a class of its own) still hears every
// step, and the rows stored are the same either way.
TEST(MemDataSetEditPath, AppendsStoreTheSameRowsWhateverListens) {
    auto plain = MakeDataSet(AppendColumns());
    plain->Open();
    AppendRows(*plain, 5);
    const Strings expected = StoredRows(*plain);
    ASSERT_EQ(expected.size(), 5u);
    EXPECT_EQ(expected[1].rfind("2|2.5|n2|", 0), 0u) << expected[1];
    EXPECT_FALSE(plain->Modified());
    EXPECT_EQ(plain->State(), dsBrowse);
    EXPECT_EQ(plain->RecNo(), 5);

    struct Case {
        const char* name;
        // Sets the listener up on a closed dataset; returns what it heard.
        std::function<std::function<std::string()>(TMemDataSet&)> setUp;
        std::string heard;
        int visibleRows;
        bool sorted = false; // the store keeps the rows in another order
    };
    const Case cases[] = {
        {"event handlers",
         [](TMemDataSet& ds) {
             auto log = std::make_shared<std::string>();
             ds.OnNewRecord = [log](TDataSet*) { *log += "n"; };
             ds.BeforePost = [log](TDataSet*) { *log += "b"; };
             ds.AfterPost = [log](TDataSet*) { *log += "a"; };
             return [log] { return log->substr(0, 6); };
         },
         "nbanba", 5},
        {"a field's change handler",
         [](TMemDataSet& ds) {
             auto count = std::make_shared<int>(0);
             ds.Open();
             ds.FieldByName("NAME")->OnChange = [count](TField*) { ++*count; };
             return [count] { return std::to_string(*count); };
         },
         "5", 5},
        {"a calculated field",
         [](TMemDataSet& ds) {
             auto calcs = std::make_shared<int>(0);
             ds.OnCalcFields = [calcs](TDataSet*) { ++*calcs; };
             return
                 [calcs] { return *calcs > 0 ? std::string("calculated") : std::string("not calculated"); };
         },
         "calculated", 5},
        {"a filter",
         [](TMemDataSet& ds) {
             ds.SetFilterText("ID > 2");
             ds.SetFiltered(true);
             return [&ds] { return std::to_string(ds.RecordCount()); };
         },
         "3", 3},
        {"cached updates",
         [](TMemDataSet& ds) {
             ds.SetCachedUpdates(true);
             return [&ds] { return ds.UpdatesPending() ? std::string("pending") : std::string("none"); };
         },
         "pending", 5},
        {"a descending index",
         [](TMemDataSet& ds) {
             ds.SetIndexFieldNames("ID DESC");
             // The record shown after each post is the one just posted.
             auto shown = std::make_shared<std::string>();
             ds.AfterPost = [shown](TDataSet* d) {
                 *shown += d->FieldByName("NAME")->AsString() + "@" + std::to_string(d->RecNo()) + " ";
             };
             return [shown] { return *shown; };
         },
         "n1@1 n2@1 n3@1 n4@1 n5@1 ", 5, true},
    };
    for (const StoreKind& kind : StoreKinds) {
        SCOPED_TRACE(kind.name);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto ds = kind.make(AppendColumns());
            auto heard = c.setUp(*ds);
            if (!ds->Active()) ds->Open();
            AppendRows(*ds, 5);
            EXPECT_EQ(heard(), c.heard);
            Strings stored = StoredRows(*ds);
            if (c.sorted) std::reverse(stored.begin(), stored.end());
            EXPECT_EQ(stored, expected);
            EXPECT_EQ(ds->RecordCount(), c.visibleRows);
            EXPECT_FALSE(ds->Modified());
        }

        // A data link hears each write.
        {
            auto ds = kind.make(AppendColumns());
            ds->Open();
            TDataSource source(nullptr);
            source.SetDataSet(ds.get());
            StateLink link;
            link.SetDataSource(&source);
            AppendRows(*ds, 1);
            EXPECT_EQ(std::count(link.events.begin(), link.events.end(), "field NAME"), 1);
            link.SetDataSource(nullptr);
        }
    }

    // A class of its own keeps every overridable step of a write.
    ListeningDataSet own(nullptr);
    own.SetIRecordSet(std::make_unique<TestRecordSet>(AppendColumns()));
    own.Open();
    own.descLookups = 0;
    AppendRows(own, 5);
    EXPECT_EQ(StoredRows(own), expected);
    ASSERT_EQ(own.heard.size(), 40u);
    EXPECT_EQ((Strings(own.heard.begin(), own.heard.begin() + 8)),
              (Strings{"write ID", "change ID", "write PRICE", "change PRICE", "write NAME", "change NAME",
                       "write SOLD", "change SOLD"}));
    EXPECT_GE(own.descLookups, 20);
}

// A default expression that does not convert fails the append the same way
// whether the append takes the short path or the full one: the error passes
// on, the new record is given up and the stored rows stay as they were.
TEST(MemDataSetEditPath, FailingDefaultExpressionGivesUpTheNewRecordOnEitherPath) {
    Strings errors;
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "with a data link" : "plain");
        auto ds = MakeDataSet(AppendColumns());
        ds->Open();
        AppendRows(*ds, 2);
        TDataSource source(nullptr);
        StateLink link;
        if (linked) {
            source.SetDataSet(ds.get());
            link.SetDataSource(&source);
        }
        ds->FieldByName("ID")->SetDefaultExpression("abc");
        errors.push_back(ErrorOf([&] { ds->Append(); }));
        EXPECT_NE(errors.back(), "");
        EXPECT_EQ(ds->State(), dsBrowse);
        EXPECT_EQ(ds->RecordCount(), 2);
        EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2) << "the last row is shown again";
        EXPECT_EQ(Values(*ds, "NAME"), (Strings{"n1", "n2"}));
        link.SetDataSource(nullptr);
    }
    EXPECT_EQ(errors[0], errors[1]);
}

namespace {
// Every field of the current record as one text (AsString, or <null>).
std::string Shown(TMemDataSet& ds) {
    std::string row;
    for (TField* f : ds.Fields())
        row += (f->IsNull() ? std::string("<null>") : f->AsString()) + "|";
    return row;
}
} // namespace

// Writes into a plain store take a short path; into a store class of its own
// the store's steps one by one. Both store, refuse and read back alike: text
// at, beyond and far beyond the column's size, empty text, embedded zero
// bytes, text that shrinks in the code page; integers at and beyond a range;
// dates whole, with a time, negative, at the edge of the calendar and beyond
// it; scaled doubles; NULLs; a second write to the same field.
TEST(MemDataSetEditPath, PlainStoreWritesLikeAStoreClassOfItsOwn) {
    const std::vector<Column> columns = {
        {"ID", dtInt32}, {"PRICE", dtFloat, 0, false, false, 2}, {"NAME", dtString, 12}, {"SOLD", dtDate}};
    struct Case {
        const char* name;
        std::function<void(TMemDataSet&)> write; // on a new record
        std::string row;                         // after the post (or the refusal)
        std::string error;                       // of the write, or "no error"
    };
    const std::string twelve = "abcdefghijkl";
    std::string accented12, accented13;
    for (int i = 0; i < 12; ++i)
        accented12 += "\xC3\xA9"; // é in UTF-8: 12 characters, 24 bytes
    accented13 = accented12 + "\xC3\xA9";
    auto name = [](TMemDataSet& ds) { return ds.FieldByName("NAME"); };
    auto sold = [](TMemDataSet& ds) { return ds.FieldByName("SOLD"); };
    auto id = [](TMemDataSet& ds) { return ds.FieldByName("ID"); };
    const std::string day = DateToStr(45000);
    const Case cases[] = {
        {"all four kinds",
         [&](TMemDataSet& ds) {
             id(ds)->SetAsInteger(7);
             ds.FieldByName("PRICE")->SetAsFloat(2.5);
             name(ds)->SetAsString("tea");
             sold(ds)->SetAsDateTime(45000);
         },
         "7|2.5|tea|" + day + "|", "no error"},
        {"text at the size", [&](TMemDataSet& ds) { name(ds)->SetAsString(twelve); },
         "<null>|<null>|" + twelve + "|<null>|", "no error"},
        {"text beyond the size", [&](TMemDataSet& ds) { name(ds)->SetAsString(twelve + "mnop"); },
         "<null>|<null>|" + twelve + "|<null>|", "no error"},
        {"text far beyond the size", [&](TMemDataSet& ds) { name(ds)->SetAsString(std::string(1000, 'q')); },
         "<null>|<null>|" + std::string(12, 'q') + "|<null>|", "no error"},
        {"text that fits once in the code page", [&](TMemDataSet& ds) { name(ds)->SetAsString(accented13); },
         "<null>|<null>|" + accented12 + "|<null>|", "no error"},
        {"text with a zero byte", [&](TMemDataSet& ds) { name(ds)->SetAsString(std::string("ab\0cd", 5)); },
         "<null>|<null>|ab|<null>|", "no error"},
        {"empty text", [&](TMemDataSet& ds) { name(ds)->SetAsString(""); }, "<null>|<null>||<null>|",
         "no error"},
        {"empty text where empty means NULL",
         [&](TMemDataSet& ds) {
             ds.Data()->SetSetEmptyStrToNull(true);
             name(ds)->SetAsString("");
         },
         "<null>|<null>|<null>|<null>|", "no error"},
        {"text then shorter text",
         [&](TMemDataSet& ds) {
             name(ds)->SetAsString("long value");
             name(ds)->SetAsString("ab");
         },
         "<null>|<null>|ab|<null>|", "no error"},
        {"text then NULL",
         [&](TMemDataSet& ds) {
             name(ds)->SetAsString("x");
             name(ds)->Clear();
         },
         "<null>|<null>|<null>|<null>|", "no error"},
        {"NULL then a value",
         [&](TMemDataSet& ds) {
             id(ds)->Clear();
             id(ds)->SetAsInteger(-3);
         },
         "-3|<null>|<null>|<null>|", "no error"},
        {"integer written twice",
         [&](TMemDataSet& ds) {
             id(ds)->SetAsInteger(5);
             id(ds)->SetAsInteger(2147483647);
         },
         "2147483647|<null>|<null>|<null>|", "no error"},
        {"integer beyond the type",
         [&](TMemDataSet& ds) {
             id(ds)->SetAsInteger(4);
             id(ds)->SetAsLargeInt(1LL << 33);
         },
         "4|<null>|<null>|<null>|",
         "8589934592 is not a valid value for field 'ID'. The allowed range is -2147483648 to 2147483647"},
        {"integer beyond the field's bounds",
         [&](TMemDataSet& ds) {
             auto* f = static_cast<TIntegerField*>(id(ds));
             f->SetMinValue(1);
             f->SetMaxValue(10);
             f->SetAsInteger(10);
             f->SetAsInteger(11);
         },
         "10|<null>|<null>|<null>|", "11 is not a valid value for field 'ID'. The allowed range is 1 to 10"},
        {"double rounded to the scale", [&](TMemDataSet& ds) { ds.FieldByName("PRICE")->SetAsFloat(1.0049); },
         "<null>|1|<null>|<null>|", "no error"},
        {"date with a time of day", [&](TMemDataSet& ds) { sold(ds)->SetAsDateTime(45000.75); },
         "<null>|<null>|<null>|" + day + "|", "no error"},
        {"date a moment before midnight",
         [&](TMemDataSet& ds) { sold(ds)->SetAsDateTime(44999.99999999999); },
         "<null>|<null>|<null>|" + day + "|", "no error"},
        {"negative whole date", [&](TMemDataSet& ds) { sold(ds)->SetAsDateTime(-1); },
         "<null>|<null>|<null>|" + DateToStr(-1) + "|", "no error"},
        {"negative date with a time", [&](TMemDataSet& ds) { sold(ds)->SetAsDateTime(-1.5); },
         "<null>|<null>|<null>|" + DateToStr(-1) + "|", "no error"},
        {"day zero", [&](TMemDataSet& ds) { sold(ds)->SetAsDateTime(0); },
         "<null>|<null>|<null>|" + DateToStr(0) + "|", "no error"},
        {"the first day of the calendar", [&](TMemDataSet& ds) { sold(ds)->SetAsDateTime(MinDateTime); },
         "<null>|<null>|<null>|" + DateToStr(MinDateTime) + "|", "no error"},
        {"the day before the calendar",
         [&](TMemDataSet& ds) {
             sold(ds)->SetAsDateTime(45000);
             sold(ds)->SetAsDateTime(MinDateTime - 1);
         },
         "<null>|<null>|<null>|" + day + "|", "'0.0' is not a valid timestamp"},
        {"a date far beyond the calendar", [&](TMemDataSet& ds) { sold(ds)->SetAsDateTime(1e300); },
         "<null>|<null>|<null>|<null>|", "'0.0' is not a valid timestamp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const StoreKind& kind : StoreKinds) {
            SCOPED_TRACE(kind.name);
            auto ds = kind.make(columns);
            ds->Open();
            AddRow(*ds, {1, 1.25, "first", 44000});
            ds->Append();
            EXPECT_EQ(ErrorOf([&] { c.write(*ds); }), c.error);
            ds->Post();
            EXPECT_EQ(ds->State(), dsBrowse);
            EXPECT_EQ(ds->RecordCount(), 2);
            EXPECT_EQ(ds->RecNo(), 2);
            EXPECT_EQ(Shown(*ds), c.row) << "as shown after the post";
            const TBookmark posted = ds->Bookmark();
            ASSERT_TRUE(ds->BookmarkValid(posted));
            ds->First();
            EXPECT_EQ(Shown(*ds), "1|1.25|first|" + DateToStr(44000) + "|") << "the row before";
            ds->GotoBookmark(posted);
            EXPECT_EQ(ds->RecNo(), 2);
            EXPECT_EQ(Shown(*ds), c.row) << "read back from the store";
        }
    }
}

// A store class that overrides the steps of a write still sees every one of
// them; a plain store's rows match its rows.
TEST(MemDataSetEditPath, StoreClassOverridingTheWriteStepsSeesEveryCall) {
    class WatchingStore : public TestRecordSet {
    public:
        using TestRecordSet::TestRecordSet;
        Strings puts;
        int nullMarks = 0;
        void PutFieldData(const TFieldDesc& field, void* dataBuf, std::uint16_t* dataLenPtr,
                          const void* valuePtr, int valueLen, bool needConvert,
                          bool isDatabaseValue) override {
            puts.push_back(field.Name());
            TestRecordSet::PutFieldData(field, dataBuf, dataLenPtr, valuePtr, valueLen, needConvert,
                                        isDatabaseValue);
        }
        void SetNull(const TFieldDesc& field, void* recBuf, bool value) override {
            ++nullMarks;
            TestRecordSet::SetNull(field, recBuf, value);
        }
    };
    TMemDataSet ds(nullptr);
    auto owned = std::make_unique<WatchingStore>(AppendColumns());
    WatchingStore& store = *owned;
    ds.SetIRecordSet(std::move(owned));
    ds.Open();
    store.puts.clear();
    store.nullMarks = 0;
    AppendRows(ds, 3);
    EXPECT_EQ(store.puts, (Strings{"ID", "PRICE", "NAME", "SOLD", "ID", "PRICE", "NAME", "SOLD", "ID",
                                   "PRICE", "NAME", "SOLD"}));
    // Each new record marks its four fields NULL, and each write marks one not.
    EXPECT_EQ(store.nullMarks, 3 * (4 + 4));

    auto plain = MakePlainDataSet(AppendColumns());
    plain->Open();
    AppendRows(*plain, 3);
    EXPECT_EQ(StoredRows(*plain), StoredRows(ds));
}

// Records inserted between others and appended after them land where they
// were put, with their numbers, on either kind of store.
TEST(MemDataSetEditPath, InsertedAndAppendedRecordsKeepTheirPlace) {
    for (const StoreKind& kind : StoreKinds) {
        SCOPED_TRACE(kind.name);
        auto ds = kind.make(AppendColumns());
        ds->Open();
        AppendRows(*ds, 3);
        ds->First();
        ds->Next();
        ds->Insert();
        ds->FieldByName("NAME")->SetAsString("mid");
        ds->Post();
        EXPECT_EQ(ds->RecNo(), 2);
        EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "mid");
        ds->Append();
        ds->FieldByName("NAME")->SetAsString("end");
        ds->Post();
        EXPECT_EQ(ds->RecNo(), 5);
        EXPECT_EQ(ds->RecordCount(), 5);
        EXPECT_EQ(Values(*ds, "NAME"), (Strings{"n1", "mid", "n2", "n3", "end"}));
        ds->Last();
        ds->Prior();
        EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "n3");
        EXPECT_EQ(ds->RecNo(), 4);
    }
}
