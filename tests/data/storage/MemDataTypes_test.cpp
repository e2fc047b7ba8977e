// Type codes, their classification and record slots, field descriptors and
// structured-type member paths.
#include "data/storage/MemData.h"

#include <gtest/gtest.h>

// Pins down how the storage layer describes data: numeric type codes, the record slot a type
// needs, field descriptors and their lookup, and the member tree of structured types. A type code
// set on a descriptor decides its classification, and the code plus a length gives the slot size.
// Descriptors are handed over to a list that finds them by name or by actual name. Object types
// are reference counted, so a test that creates one with new also frees it, while parsed paths are
// released separately through FreeChain.
TEST(MemDataTypes, CodesKeepTheirStoredNumbers) {
    // Codes travel between subsystems and into stored descriptions.
    struct Case {
        TDataType code;
        int value;
    } cases[] = {{dtUnknown, 0},
                 {dtString, 1},
                 {dtExtWideString, 4},
                 {dtFixedWideChar, 6},
                 {dtInt8, 7},
                 {dtInt64, 10},
                 {dtUInt64, 14},
                 {dtExtended, 17},
                 {dtFMTBCD, 20},
                 {dtDateTime, 23},
                 {dtSQLTimeStampOffset, 25},
                 {dtBoolean, 26},
                 {dtExtVarBytes, 30},
                 {dtWideMemo, 33},
                 {dtVariant, 34},
                 {dtTable, 38},
                 {dtGuid, 39},
                 {dtXML, 41},
                 {dtSmallint, 8},
                 {dtLongWord, 13}};
    // The number stands beside the name, so a code that shifts when another is inserted before it
    // fails here. The table is a sample: codes 2 and 3, between dtString and dtExtWideString, are
    // not compared.
    for (const auto& c : cases)
        EXPECT_EQ(c.code, c.value);
    EXPECT_EQ(csSuccess, 0);
    EXPECT_EQ(csInvalidDateTimeValue, 14);
    EXPECT_EQ(csInvalidNumericValue, 17);
}

TEST(MemDataTypes, ClassificationAndRecordSlots) {
    // Values kept outside the record take a pointer-sized slot on 64-bit.
    const int ptr = int(sizeof(void*));
    struct Case {
        TDataType type;
        int length;
        bool blob, complex, valueLen;
        // Types with a value length add two bytes for it. dtString of length 10 takes 10 + 1 + 2 =
        // 13 and dtWideString of length 5 takes (5 + 1) * 2 + 2 = 14, while dtBytes of length 4
        // has no extra character and takes 4 + 2 = 6. For the dtExt types the length 10 plays no
        // part in the size.
        int size;
    } cases[] = {
        {dtString, 10, false, false, true, 13},
        {dtWideString, 5, false, false, true, 14},
        {dtExtString, 10, false, true, true, ptr + 2},
        {dtExtWideString, 10, false, true, true, ptr + 2},
        {dtExtVarBytes, 10, false, true, true, ptr + 2},
        {dtInt8, 0, false, false, false, 2},
        {dtBoolean, 0, false, false, false, 2},
        {dtInt32, 0, false, false, false, 4},
        {dtUInt64, 0, false, false, false, 8},
        {dtDateTime, 0, false, false, false, 8},
        {dtExtended, 0, false, false, false, 10},
        {dtFMTBCD, 0, false, false, false, 34},
        {dtSQLTimeStamp, 0, false, false, false, 16},
        {dtSQLTimeStampOffset, 0, false, false, false, 20},
        {dtBytes, 4, false, false, true, 6},
        {dtVarBytes, 4, false, false, true, 6},
        {dtGuid, 38, false, false, true, 41},
        {dtBlob, 0, true, true, false, ptr},
        {dtWideMemo, 0, true, true, false, ptr},
        {dtVariant, 0, false, true, false, ptr},
        {dtObject, 0, false, false, false, ptr},
        {dtCursor, 0, false, false, false, ptr},
        {200, 0, false, false, false, ptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        TFieldDesc f;
        f.SetDataType(c.type);
        EXPECT_EQ(f.IsBlob(), c.blob);
        EXPECT_EQ(f.IsComplex(), c.complex);
        EXPECT_EQ(f.HasValueLen(), c.valueLen);
        // The bare code 200 gets an answer too, a pointer-sized slot, instead of an exception.
        EXPECT_EQ(TDataTypeClass::Base().GetBufferSize(c.type, c.length), c.size);
    }
}

TEST(MemDataTypes, AssignCopiesDescriptionButNotOwnershipOrFlags) {
    TFieldDesc source, target;
    source.SetName("A");
    source.SetActualName("t.a");
    source.SetDataType(dtMemo);
    source.SetLength(7);
    source.SetSize(8);
    source.SetFieldNo(3);
    source.SetRequired(true);
    source.SetReadOnly(true);
    source.SetHidden(true);
    TFieldDesc parent;
    // Parent and kind tie the target to its own place, so they are set before Assign to prove that
    // they survive it.
    target.SetParentField(&parent);
    target.SetFieldDescKind(fdkCalculated);
    target.Assign(source);
    EXPECT_EQ(target.Name(), "A");
    EXPECT_EQ(target.ActualName(), "t.a");
    EXPECT_EQ(target.DataType(), dtMemo);
    EXPECT_TRUE(target.IsBlob());
    EXPECT_EQ(target.FieldNo(), 3);
    EXPECT_TRUE(target.Required());
    // Both flags were true in the source; unlike Required they stay behind.
    EXPECT_FALSE(target.ReadOnly());
    EXPECT_FALSE(target.Hidden());
    EXPECT_EQ(target.ParentField(), &parent);
    EXPECT_EQ(target.FieldDescKind(), fdkCalculated);
}

TEST(MemDataTypes, FindFieldPrefersTopLevelThenChildrenAndActualNames) {
    TFieldDescs fields;
    auto add = [&](const char* name, const char* actual, TFieldDesc* parent) {
        auto f = std::make_unique<TFieldDesc>();
        f->SetName(name);
        f->SetActualName(actual);
        f->SetParentField(parent);
        // The move below empties f, so the pointer is read first. It refers to the descriptor the
        // list then owns.
        TFieldDesc* raw = f.get();
        fields.Add(std::move(f));
        return raw;
    };
    TFieldDesc* addr = add("ADDR", "ADDR", nullptr);
    TFieldDesc* childCity = add("CITY", "ADDR.CITY", addr);
    TFieldDesc* topCity = add("City", "CITY", nullptr);
    // CITY and City both match here. The child was added first, yet the field without a parent
    // wins, so the order of adding does not decide.
    EXPECT_EQ(fields.FindField("city"), topCity);
    EXPECT_EQ(fields.FindField("addr.city"), childCity);
    EXPECT_EQ(fields.FindField("nothing"), nullptr);
    try {
        fields.FieldByName("Nothing");
        // FAIL returns from the test rather than throwing, so the handler below cannot mistake a
        // missing exception for the expected one.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Field Nothing not found");
    }
}

namespace {
// An object type with members A (object with B, an array of objects with C)
// and N (a plain integer).
struct TypeFixture {
    TObjectType* root = new TObjectType();
    TObjectType* a = new TObjectType();
    TObjectType* b = new TObjectType();
    TObjectType* item = new TObjectType();
    TypeFixture() {
        auto member = [](TObjectType* owner, const char* name, TDataType type, TObjectType* objType) {
            auto attr = std::make_unique<TAttribute>();
            attr->FName = name;
            attr->FDataType = type;
            attr->SetObjectType(objType);
            owner->AddAttribute(std::move(attr));
        };
        item->FDataType = dtObject;
        member(item, "C", dtInt32, nullptr);
        b->FDataType = dtArray;
        b->FSize = 3;
        // An array type describes its elements through one attribute, here ELEMENT, whose object
        // type is item. The paths in the tests do not spell that name: the index in B[2] stands
        // for the step.
        member(b, "ELEMENT", dtObject, item);
        a->FDataType = dtObject;
        member(a, "B", dtArray, b);
        root->FDataType = dtObject;
        member(root, "A", dtObject, a);
        member(root, "N", dtInt32, nullptr);
    }
    ~TypeFixture() {
        // One Free for each new above gives back the fixture's own references.
        for (auto* t : {root, a, b, item})
            t->Free();
    }
};
} // namespace

// Names match without regard to the case of letters, and only of letters:
// characters that differ in the same bit as a letter's case still differ;
// letters of the code page above ASCII match their upper case.
TEST(MemDataTypes, FindFieldIgnoresTheCaseOfLettersOnly) {
    TFieldDescs fields;
    for (const char* name : {"Id", "a@b", "a[b", "PRE\xC7O", "Nome"}) {
        auto f = std::make_unique<TFieldDesc>();
        f->SetName(name);
        f->SetActualName(name);
        fields.Add(std::move(f));
    }
    struct Case {
        // '@' (0x40) and '`' (0x60) differ by 0x20, exactly as 'A' and 'a' do, and so do '[' and
        // '{'. Ignoring that bit everywhere would find a@b for a`b. Between 0xC7 and 0xE7 the same
        // bit is a real change of case.
        const char* name;
        const char* found; // nullptr: none
    } cases[] = {
        {"ID", "Id"},         {"iD", "Id"},       {"a`b", nullptr},         {"A@B", "a@b"},
        {"a{b", nullptr},     {"A[B", "a[b"},     {"pre\xE7o", "PRE\xC7O"}, {"pre\xC7O", "PRE\xC7O"},
        {"pre\xE7", nullptr}, {"PREGO", nullptr}, {"nome", "Nome"},         {"nome ", nullptr},
        {"Nom", nullptr},     {"", nullptr},
    };
    for (const auto& c : cases) {
        const TFieldDesc* f = fields.FindField(c.name);
        EXPECT_EQ(f ? f->Name() : std::string("<none>"), c.found ? c.found : "<none>") << c.name;
    }
}

TEST(MemDataTypes, AttributePathsParseAndPrint) {
    TypeFixture types;
    TAttributeChain* first = types.root->GetAttributeChain("a.b[2].c");
    // Printing uses the stored member names, hence upper case for lower-case input. The walk is A
    // in root, B in a, element 2 of b, then C in item.
    EXPECT_EQ(first->GetAsString(), "A.B[2].C");
    EXPECT_EQ(first->Last()->FAttribute->FName, "C");
    TAttributeChain::FreeChain(first);

    // When the type itself is an array, a path may begin with the index.
    TAttributeChain* element = types.b->ParseAttribute("[1]");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->FAttribute->FName, "ELEMENT");
    EXPECT_EQ(element->FIndex, 1);
    TAttributeChain::FreeChain(element);

    // ParseAttribute answers a bad path with nullptr: x is no index, and N is a plain integer
    // without members to step into.
    EXPECT_EQ(types.b->ParseAttribute("[x]"), nullptr);
    EXPECT_EQ(types.root->ParseAttribute("N.X"), nullptr);
    EXPECT_EQ(types.root->FindAttribute("Missing"), nullptr);
    try {
        // GetAttributeChain throws instead, and its message quotes the whole path as typed
        // although the first step resolves.
        types.root->GetAttributeChain("a.Missing");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Attribute a.Missing not found");
    }
}

TEST(MemDataTypes, ObjectTypeReferencesAreCountedOnce) {
    TObjectType* type = new TObjectType();
    {
        TFieldDesc f;
        f.SetObjectType(type);
        EXPECT_EQ(type->RefCount(), 2);
        // Setting the type the field already holds must not count again, or the field's end would
        // leave the count too high.
        f.SetObjectType(type);
        EXPECT_EQ(type->RefCount(), 2);
    }
    EXPECT_EQ(type->RefCount(), 1);
    type->Free();
}
