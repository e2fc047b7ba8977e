// Field access of the memory dataset: the type map, field definitions from
// descriptors (structured ones too), native conversions, calculated and
// lookup fields.
#include "MemDSTestSupport.h"

#include "framework/DateTime.h"

#include <gtest/gtest.h>

using namespace memdstest;

namespace {

using Strings = std::vector<std::string>;

} // namespace

// The two directions are separate tables because they are not inverses: several data types share
// one field type, and the way back needs a second data type to choose among them.
TEST(FieldTypeMap, MapsDataTypesToFieldTypesAndBack) {
    const TFieldTypeMap& map = TFieldTypeMap::Instance();
    struct Case {
        TDataType dt;
        TFieldType ft;
    };
    const Case toField[] = {{dtExtString, ftString},
                            {dtExtWideString, ftWideString},
                            {dtInt8, ftShortint},
                            {dtUInt64, ftLargeint},
                            {dtUInt32, ftLongWord},
                            {dtExtVarBytes, ftVarBytes},
                            {dtSQLTimeStamp, ftTimeStamp},
                            {dtSQLTimeStampOffset, ftDATimeStampOffset},
                            {dtObject, ftADT},
                            {dtTable, ftDataSet},
                            {dtWideMemo, ftWideMemo}};
    for (const Case& c : toField)
        EXPECT_EQ(map.GetFieldType(c.dt), c.ft) << c.dt;
    // A data type without an entry raises an assertion rather than giving some default field type,
    // so a new data type has to be added to the map before a column can use it.
    EXPECT_THROW(map.GetFieldType(dtFixedChar), EAssertionFailed);

    struct Back {
        TFieldType ft;
        TDataType sub, dt;
    };
    // The sub type refines the answer when it suits the field type. For ftSmallint, dtUInt8 is
    // kept, while dtInt32 does not fit and gives way to dtInt16. With dtUnknown the field type's
    // default comes back, and for ftOraBlob that default is itself dtUnknown.
    const Back toData[] = {
        {ftSmallint, dtUInt8, dtUInt8},    {ftSmallint, dtInt32, dtInt16},
        {ftLargeint, dtUInt32, dtUInt32},  {ftFloat, dtSingle, dtSingle},
        {ftAutoInc, dtUnknown, dtInt32},   {ftFixedWideChar, dtUnknown, dtWideString},
        {ftOraBlob, dtUnknown, dtUnknown}, {ftDATimeStampOffset, dtUnknown, dtSQLTimeStampOffset},
        {ftGraphic, dtUnknown, dtBlob},    {ftSingle, dtUnknown, dtSingle}};
    for (const Back& c : toData)
        EXPECT_EQ(map.GetDataType(c.ft, c.sub), c.dt) << int(c.ft);
}

namespace {
// A store with one structured column built from an object type.
class ObjectRecordSet : public TMemData {
public:
    ObjectRecordSet(TDataType kind, int size, std::vector<std::string> attributes)
        : FKind(kind), FSize(size), FAttributes(std::move(attributes)) {}

protected:
    // Builds the columns ID and OBJ. The object type must be complete with all its attributes
    // before it is attached, since InitObjectFields derives the child fields from it.
    void CreateFieldDescs() override {
        AddField("ID", dtInt32);
        TObjectType* type = new TObjectType();
        type->FDataType = FKind;
        type->FSize = FSize;
        for (const std::string& name : FAttributes) {
            auto attr = std::make_unique<TAttribute>();
            attr->FName = name;
            attr->FDataType = dtInt32;
            // Four bytes, the storage size of a dtInt32 value.
            attr->FSize = 4;
            type->AddAttribute(std::move(attr));
        }
        TFieldDesc& parent = AddField("OBJ", FKind);
        parent.SetObjectType(type);
        // Gives up the reference held here. The type is still read through the parent on the next
        // line, so SetObjectType must come first and keep the type alive.
        type->Free();
        // The type is taken from the parent, not from the local pointer, which must not be used
        // after Free.
        InitObjectFields(parent.ObjectType(), &parent);
    }

private:
    TDataType FKind;
    int FSize;
    std::vector<std::string> FAttributes;
};
} // namespace

// Child definitions hang under the OBJ definition and are not counted at the top level, so the
// outer count stays 2 whatever the size or the number of attributes.
TEST(MemDataSetFieldDefs, StructuredColumnsGetChildDefinitions) {
    struct Case {
        TDataType kind;
        int size;
        std::vector<std::string> attributes;
        bool sparse;
        Strings firstNames;
        int count;
    };
    // An array of 250 elements yields just 100 child definitions, named by index from "0". A
    // sparse array yields one child that stands for the elements. In the object case "a" clashes
    // with "A", because names ignore case, and becomes "a_1".
    const Case cases[] = {{dtArray, 250, {"V"}, false, {"0", "1", "2"}, 100},
                          {dtArray, 250, {"V"}, true, {"0"}, 1},
                          {dtObject, 0, {"A", "B", "a"}, false, {"A", "B", "a_1"}, 3}};
    for (const Case& c : cases) {
        TMemDataSet ds(nullptr);
        // Has to be set before Update, which is where the child definitions are built.
        if (c.sparse) ds.SetSparseArrays(true);
        ds.SetIRecordSet(std::make_unique<ObjectRecordSet>(c.kind, c.size, c.attributes));
        ds.FieldDefs().Update();
        ASSERT_EQ(ds.FieldDefs().Count(), 2);
        TFieldDef* obj = ds.FieldDefs().Find("OBJ");
        EXPECT_EQ(obj->DataType(), c.kind == dtArray ? ftArray : ftADT);
        ASSERT_TRUE(obj->HasChildDefs());
        if (c.sparse) {
            EXPECT_EQ(obj->ChildDefs().Count(), 1);
            continue;
        }
        EXPECT_EQ(obj->ChildDefs().Count(), c.count);
        for (size_t i = 0; i < c.firstNames.size(); ++i)
            EXPECT_EQ(obj->ChildDefs()[int(i)]->Name(), c.firstNames[i]);
        // Children continue the numbering of their parent: with OBJ at field number n, its first
        // child is n + 1. Code that maps field numbers to columns relies on there being no gap.
        EXPECT_EQ(obj->ChildDefs()[0]->FieldNo(), obj->FieldNo() + 1);
        EXPECT_EQ(obj->ChildDefs()[0]->DataType(), ftInteger);
    }
}

// Fields are found by name without regard to the case of letters (accented
// ones too), and only of letters.
TEST(MemDataSetFields, FindFieldIgnoresTheCaseOfLettersOnly) {
    // In ASCII "@" and "`", and likewise "[" and "{", differ by 0x20, the same distance as between
    // "A" and "a". A comparison that merely masks that bit would take "a`b" for "a@b", so these
    // names guard against that shortcut.
    auto ds = MakeDataSet({{"Id", dtInt32}, {"a@b", dtInt32}, {"a[b", dtInt32}, {"Preço", dtFloat}});
    ds->Open();
    struct Case {
        const char* name;
        const char* found; // nullptr: none
    } cases[] = {{"ID", "Id"},     {"id", "Id"},        {"a`b", nullptr},   {"A@B", "a@b"},
                 {"a{b", nullptr}, {"PREÇO", "Preço"},  {"preço", "Preço"}, {"PRECO", nullptr},
                 {"Pre", nullptr}, {"Preço ", nullptr}, {"", nullptr}};
    for (const auto& c : cases) {
        // An unknown name gives null and no exception. The table also shows that a prefix, a
        // trailing space, a missing cedilla or an empty name is not a match.
        const TField* f = ds->FindField(c.name);
        EXPECT_EQ(f ? f->FieldName() : std::string("<none>"), c.found ? c.found : "<none>") << c.name;
    }
}

// One row is filled through the setters, posted and then read after First, so the comparisons look
// at what came back from the store and not at the edit buffer. A new column type needs a line in
// all three parts: definition, setter and check.
TEST(MemDataSetFields, ValuesRoundTripThroughTheStore) {
    auto ds = MakeDataSet({{"S", dtString, 10},
                           {"W", dtWideString, 10},
                           {"I", dtInt32},
                           {"SM", dtInt16},
                           {"BIG", dtInt64},
                           {"F", dtFloat},
                           {"B", dtBoolean},
                           {"D", dtDate},
                           {"T", dtTime},
                           {"DT", dtDateTime},
                           {"AMT", dtBCD, 18, false, false, 4},
                           {"NUM", dtFMTBCD, 30, false, false, 6},
                           {"BYTES", dtVarBytes, 8},
                           {"TS", dtSQLTimeStamp}});
    ds->Open();
    ds->Append();
    ds->FieldByName("S")->SetAsString("ação ok");
    ds->FieldByName("W")->SetAsString("日本語 €");
    ds->FieldByName("I")->SetAsString("-42");
    // Does not fit in one byte, so a conversion that drops the high byte would show up.
    ds->FieldByName("SM")->SetAsInteger(-300);
    // Beyond the 32-bit range, which ends at 4294967295 even when unsigned, so a detour through a
    // 32-bit integer would lose the value.
    ds->FieldByName("BIG")->SetAsLargeInt(9000000000000LL);
    ds->FieldByName("F")->SetAsFloat(2.5);
    ds->FieldByName("B")->SetAsBoolean(true);
    ds->FieldByName("D")->SetAsDateTime(EncodeDate(2024, 2, 29));
    ds->FieldByName("T")->SetAsDateTime(EncodeTime(13, 45, 30, 250));
    // Day zero of a date-time is 30 December 1899, and before it the time part is subtracted from
    // the day number. The 29th is day -1 and 06:00 is a quarter of a day, which gives -1 - 0.25 =
    // -1.25, not -0.75.
    ds->FieldByName("DT")->SetAsDateTime(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0));
    ds->FieldByName("AMT")->SetAsString("12345.6789");
    // Uses all six decimal places of the column and keeps the sign although the integer part is
    // zero.
    ds->FieldByName("NUM")->SetAsString("-0.000123");
    ds->FieldByName("BYTES")->SetAsBytes({1, 2, 3});
    ds->FieldByName("TS")->SetAsDateTime(EncodeDateTime(2020, 1, 2, 3, 4, 5, 6));
    ds->Post();
    ds->First();
    EXPECT_EQ(ds->FieldByName("S")->AsString(), "ação ok");
    // The same text in two encodings: AsString gives UTF-8, where ç and ã take two bytes each,
    // while AsAnsiString gives the single bytes E7 and E3.
    EXPECT_EQ(ds->FieldByName("S")->AsAnsiString(), "a\xE7\xE3o ok") << "8-bit text keeps code page 1252";
    EXPECT_EQ(ds->FieldByName("W")->AsString(), "日本語 €");
    EXPECT_EQ(ds->FieldByName("I")->AsInteger(), -42);
    EXPECT_EQ(ds->FieldByName("SM")->AsInteger(), -300);
    EXPECT_EQ(ds->FieldByName("BIG")->AsLargeInt(), 9000000000000LL);
    EXPECT_EQ(ds->FieldByName("F")->AsFloat(), 2.5);
    EXPECT_TRUE(ds->FieldByName("B")->AsBoolean());
    EXPECT_EQ(ds->FieldByName("B")->AsString(), "True");
    EXPECT_EQ(ds->FieldByName("D")->AsDateTime(), EncodeDate(2024, 2, 29));
    // A time is a fraction of a day and most fractions are not exact in binary, hence the
    // comparison with a tolerance of a few units in the last place.
    EXPECT_DOUBLE_EQ(ds->FieldByName("T")->AsDateTime(), EncodeTime(13, 45, 30, 250));
    EXPECT_DOUBLE_EQ(ds->FieldByName("DT")->AsDateTime(), -1.25);
    // A Currency counts ten-thousandths, so 12345.6789 is the raw integer 123456789.
    EXPECT_EQ(ds->FieldByName("AMT")->AsCurrency(), Currency::FromRaw(123456789)) << "four places survive";
    EXPECT_EQ(BcdToStr(ds->FieldByName("AMT")->AsBCD()), "12345.6789");
    EXPECT_EQ(ds->FieldByName("NUM")->AsString(), "-0.000123");
    EXPECT_EQ(ds->FieldByName("BYTES")->AsBytes(), (std::vector<std::uint8_t>{1, 2, 3}));
    const TSQLTimeStamp ts = ds->FieldByName("TS")->AsSQLTimeStamp();
    EXPECT_EQ(ts.Year, 2020);
    // The last argument of EncodeDateTime was 6 milliseconds, so Fractions counts milliseconds
    // here.
    EXPECT_EQ(ts.Fractions, 6u);
    EXPECT_EQ(ds->FieldByName("I")->AsVariant().VType(), varInteger);
}

// Each refused assignment throws at the setter and not at Post, so the row stays in insert state
// and the next case can go on with it.
TEST(MemDataSetFields, ConversionsThatCannotBeDoneAreRefused) {
    auto ds = MakeDataSet({{"I", dtInt32}, {"SM", dtInt16}, {"S", dtString, 3}});
    ds->Open();
    ds->Append();
    // The refusal depends on the field class and not on the value: an integer field has no
    // date-time conversion, even for a whole number such as 1.0.
    EXPECT_EQ(ErrorOf([&] { ds->FieldByName("I")->SetAsDateTime(1.0); }),
              "Cannot access field 'I' as type DateTime");
    EXPECT_EQ(ErrorOf([&] { ds->FieldByName("SM")->SetAsInteger(70000); }),
              "70000 is not a valid value for field 'SM'. The allowed range is -32768 to 32767");
    EXPECT_EQ(ErrorOf([&] { ds->FieldByName("I")->SetAsString("12a"); }),
              "'12a' is not a valid integer value for field 'I'");
    // Unlike a number out of range, text that is too long raises no error. The cut shows up at
    // once, before any Post.
    ds->FieldByName("S")->SetAsString("abcdef");
    EXPECT_EQ(ds->FieldByName("S")->AsString(), "abc") << "text is cut to the field size";
    ds->Cancel();
}

namespace {
// Maps one-byte columns to small-integer fields, as a provider may.
class WideningMap : public TFieldTypeMap {
public:
    // Diverts both one-byte types and leaves the rest to the base map, so its assertion for
    // unmapped types still holds.
    TFieldType GetFieldType(TDataType DataType) const override {
        if (DataType == dtInt8 || DataType == dtUInt8) return ftSmallint;
        return TFieldTypeMap::GetFieldType(DataType);
    }
};
class WideningDataSet : public TMemDataSet {
public:
    using TMemDataSet::TMemDataSet;
    // The map is static because the method returns a reference, which must stay valid after the
    // call.
    const TFieldTypeMap& GetFieldTypeMapClass() const override {
        static const WideningMap map;
        return map;
    }
};
} // namespace

// The column stores one byte while a small-integer field works with two, so the high byte must be
// filled by the signedness of the column. -5 is stored as FB and would read as 251 without sign
// extension; 200 is stored as C8 and would read as -56 with it.
TEST(MemDataSetFields, OneByteColumnsReadCleanlyIntoSmallIntegerFields) {
    WideningDataSet ds(nullptr);
    ds.SetIRecordSet(
        std::make_unique<TestRecordSet>(std::vector<Column>{{"SIGNED", dtInt8}, {"UNSIGNED", dtUInt8}}));
    ds.Open();
    // Stops the test if the custom map was not consulted, since the checks below would then
    // exercise another field class.
    ASSERT_STREQ(ds.FieldByName("SIGNED")->ClassName(), "TSmallintField");
    ds.Append();
    ds.FieldByName("SIGNED")->SetAsInteger(-5);
    ds.FieldByName("UNSIGNED")->SetAsInteger(200);
    ds.Post();
    ds.First();
    EXPECT_EQ(ds.FieldByName("SIGNED")->AsInteger(), -5);
    EXPECT_EQ(ds.FieldByName("UNSIGNED")->AsInteger(), 200);
}

namespace {
// Selects where calculated values live: descriptors gives these fields a descriptor in the store,
// and cache additionally keeps their values there.
struct CalcCase {
    const char* name;
    bool descriptors;
    bool cache;
};

// ID, PRICE and a calculated TOTAL = PRICE * 2 with a lookup of a city name.
struct CalcFixture {
    // Declared before ds so that it is destroyed after it: the lookup field of ds holds a pointer
    // to this dataset.
    std::unique_ptr<TMemDataSet> cities = MakeDataSet({{"CID", dtInt32}, {"CNAME", dtString, 10}});
    std::unique_ptr<TMemDataSet> ds = std::make_unique<TMemDataSet>(nullptr);
    int calcCalls = 0;

    // Leaves ds closed, so a test can count the calculations that opening causes.
    explicit CalcFixture(const CalcCase& c, int rows) {
        cities->Open();
        AddRow(*cities, {1, "Rio"});
        AddRow(*cities, {2, "Recife"});
        auto store = std::make_unique<TestRecordSet>(
            std::vector<Column>{{"ID", dtInt32}, {"PRICE", dtFloat}, {"CITY_ID", dtInt32}});
        // Rows go straight into the store, bypassing Append and Post on the dataset, so seeding
        // adds nothing to calcCalls. The row count is captured by value because the hook outlives
        // this constructor call.
        store->OnSeed = [rows](TestRecordSet& s) {
            void* buf = s.AllocRecBuf();
            for (int i = 1; i <= rows; ++i) {
                // One buffer serves all the rows, so it is reset before each is filled.
                s.InitRecord(buf);
                // The city alternates 2, 1, 2, ... and the price below grows by 1.5. Three rows
                // therefore have prices 1.5, 3 and 4.5 and totals 3, 6 and 9, and row 2 points to
                // city 1, "Rio".
                const std::int32_t id = i, city = 1 + i % 2;
                const double price = i * 1.5;
                // The last argument is the size of the value in bytes and must match the local
                // variable: 4 for the integers, 8 for the double.
                s.PutField(s.FieldByName("ID"), buf, &id, 4);
                s.PutField(s.FieldByName("PRICE"), buf, &price, 8);
                s.PutField(s.FieldByName("CITY_ID"), buf, &city, 4);
                s.AppendRecord(buf);
            }
            TData::FreeRecBuf(buf);
        };
        ds->SetCreateCalcFieldDescs(c.descriptors);
        ds->SetCacheCalcFields(c.cache);
        ds->SetIRecordSet(std::move(store));
        // Field objects are made by hand for the stored columns as well, next to the calculated
        // and lookup fields, which have no column to be created from.
        for (const char* name : {"ID", "CITY_ID"}) {
            TField* f = new TIntegerField(ds.get());
            f->SetFieldName(name);
            f->SetDataSet(ds.get());
        }
        TField* price = new TFloatField(ds.get());
        price->SetFieldName("PRICE");
        price->SetDataSet(ds.get());
        TField* total = new TFloatField(ds.get());
        total->SetFieldName("TOTAL");
        total->SetFieldKind(fkCalculated);
        total->SetDataSet(ds.get());
        TField* city = new TStringField(ds.get());
        city->SetFieldName("CITY");
        city->SetSize(10);
        city->SetFieldKind(fkLookup);
        city->SetLookupDataSet(cities.get());
        // The lookup takes CITY_ID of the current row, finds the row of cities whose CID is equal
        // and returns its CNAME.
        city->SetKeyFields("CITY_ID");
        city->SetLookupKeyFields("CID");
        city->SetLookupResultField("CNAME");
        city->SetDataSet(ds.get());
        // The handler captures this, so the fixture must not be moved or copied once built.
        ds->OnCalcFields = [this](TDataSet* d) {
            ++calcCalls;
            d->FieldByName("TOTAL")->SetAsFloat(d->FieldByName("PRICE")->AsFloat() * 2);
        };
    }
};
} // namespace

// The same results are expected wherever the calculated values are kept. Sorting is the exception
// and is tried just where the store has a descriptor for TOTAL.
TEST(MemDataSetCalcFields, CalculatedAndLookupFieldsInEveryLayout) {
    const CalcCase cases[] = {{"platform area", false, false},
                              {"store descriptors", true, false},
                              {"cached in the store", true, true}};
    for (const CalcCase& c : cases) {
        CalcFixture f(c, 3);
        f.ds->Open();
        EXPECT_EQ(Values(*f.ds, "TOTAL"), (Strings{"3", "6", "9"})) << c.name;
        f.ds->SetRecNo(2);
        EXPECT_EQ(f.ds->FieldByName("CITY")->AsString(), "Rio") << c.name;
        f.ds->Edit();
        f.ds->FieldByName("PRICE")->SetAsFloat(10);
        // Read before Post: assigning PRICE has already run the calculation again for the edit
        // buffer, 10 * 2 = 20.
        EXPECT_EQ(f.ds->FieldByName("TOTAL")->AsFloat(), 20) << c.name << ": recalculated on change";
        EXPECT_TRUE(f.ds->FieldByName("TOTAL")->OldValue().IsNull()) << c.name << ": no old calculated value";
        f.ds->Post();
        if (c.descriptors) {
            // After the edit the totals are 3, 20 and 9 for IDs 1, 2 and 3, so descending order
            // gives 2, 3, 1.
            f.ds->SetIndexFieldNames("TOTAL DESC");
            EXPECT_EQ(Values(*f.ds, "ID"), (Strings{"2", "3", "1"}))
                << c.name << ": sorted by a calculated field";
        }
    }
}

TEST(MemDataSetCalcFields, CachedCalculatedValuesAreComputedOncePerRecord) {
    CalcFixture f({"cached", true, true}, 20);
    f.ds->Open();
    // With the cache, opening calculates each of the 20 rows once. The count is saved so that
    // later growth can be told apart from this work.
    const int atOpen = f.calcCalls;
    EXPECT_EQ(atOpen, 20);
    Values(*f.ds, "TOTAL");
    f.ds->Last();
    f.ds->First();
    EXPECT_EQ(f.calcCalls, atOpen) << "navigation reads the stored values";
    CalcFixture plain({"plain", true, false}, 20);
    plain.ds->Open();
    Values(*plain.ds, "TOTAL");
    // A lower bound and not an exact number, since the count depends on how often record buffers
    // are filled.
    EXPECT_GT(plain.calcCalls, 20) << "without the cache every buffer fill calculates";
}

// With number ranges on, the limit comes from precision and scale: 3 digits allow -999 to 999, and
// 5 digits with 2 decimals allow up to 999.99. FREE declares no precision and keeps the range of
// its type.
TEST(MemDataSetFields, NumberRangesFollowTheColumnPrecision) {
    auto ds = MakeDataSet({{"QTY", dtInt32, 3}, {"PRICE", dtFloat, 5, false, false, 2}, {"FREE", dtInt32}});
    ds->SetNumberRange(true);
    ds->Open();
    ds->Append();
    ds->FieldByName("QTY")->SetAsInteger(-999);
    EXPECT_EQ(ErrorOf([&] { ds->FieldByName("QTY")->SetAsInteger(1000); }),
              "1000 is not a valid value for field 'QTY'. The allowed range is -999 to 999");
    ds->FieldByName("PRICE")->SetAsFloat(999.99);
    // ErrorOf yields "no error" when nothing is thrown, so this asks for a refusal without fixing
    // its text.
    EXPECT_NE(ErrorOf([&] { ds->FieldByName("PRICE")->SetAsFloat(1000); }), "no error");
    ds->FieldByName("FREE")->SetAsInteger(2000000000);
    ds->Post();
}

// The two kinds of constraint act at different moments: the one on the field when a value is
// assigned, the one on the record at Post, when all its fields are known.
TEST(MemDataSetFields, RecordAndFieldConstraintsAreEnforcedLocally) {
    auto ds = MakeDataSet({{"QTY", dtInt32}, {"PRICE", dtFloat}});
    ds->Constraints().push_back({"PRICE > 0", "Price must be positive", "", false});
    TField* qty = nullptr;
    for (const char* name : {"QTY", "PRICE"}) {
        // The casts give both branches one type; pointers to two sibling classes have no common
        // type for the conditional operator.
        TField* f = name[0] == 'Q' ? static_cast<TField*>(new TIntegerField(ds.get()))
                                   : static_cast<TField*>(new TFloatField(ds.get()));
        f->SetFieldName(name);
        f->SetDataSet(ds.get());
        if (name[0] == 'Q') qty = f;
    }
    qty->SetCustomConstraint("QTY < 10");
    qty->SetConstraintErrorMessage("Too many");
    ds->Open();
    ds->Append();
    EXPECT_EQ(ErrorOf([&] { qty->SetAsInteger(12); }), "Too many");
    qty->SetAsInteger(3);
    ds->FieldByName("PRICE")->SetAsFloat(-1);
    // A refused Post leaves the row in insert state with its values, so correcting PRICE and
    // posting again saves one record, not two.
    EXPECT_EQ(ErrorOf([&] { ds->Post(); }), "Price must be positive");
    ds->FieldByName("PRICE")->SetAsFloat(1);
    ds->Post();
    EXPECT_EQ(ds->RecordCount(), 1);
}

TEST(MemDataSetFields, ValidateSeesTheNewValueAndCanRefuseIt) {
    auto ds = MakeDataSet({{"PRICE", dtFloat}, {"NAME", dtString, 10}});
    ds->Open();
    AddRow(*ds, {5.0, "x"});
    TField* price = ds->FieldByName("PRICE");
    std::vector<std::string> events;
    // While the handler runs, the field reads as the new value. The event is logged before the
    // throw, which is why "validate -1" appears in the list without a "change" after it.
    price->OnValidate = [&](TField* f) {
        events.push_back("validate " + f->AsString());
        if (f->AsFloat() < 0) throw EDatabaseError("Price cannot be negative");
    };
    price->OnChange = [&](TField* f) { events.push_back("change " + f->AsString()); };
    // DisplayText asks with display set and Text without it. AsString does not pass through this
    // event, so calling it here cannot recurse.
    price->OnGetText = [](TField* f, std::string& text, bool display) {
        text = display ? "$" + f->AsString() : f->AsString();
    };
    ds->Edit();
    price->SetAsFloat(7);
    EXPECT_EQ(ErrorOf([&] { price->SetAsFloat(-1); }), "Price cannot be negative");
    EXPECT_EQ(price->AsFloat(), 7) << "the refused value is not stored";
    EXPECT_EQ(events, (Strings{"validate 7", "change 7", "validate -1"}));
    EXPECT_EQ(price->DisplayText(), "$7");
    EXPECT_EQ(price->Text(), "7");
    ds->Post();
    // An empty value list posts a row of nulls. A null reads as an empty string through AsString,
    // so telling it from real empty text takes IsNull or the variant.
    AddRow(*ds, {});
    EXPECT_TRUE(ds->FieldByName("NAME")->IsNull());
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "");
    EXPECT_TRUE(ds->FieldByName("NAME")->AsVariant().IsNull());
}
