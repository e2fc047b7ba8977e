// Parameter descriptors: scalar and batch values, null handling, objects and
// lookups by name.
#include "data/access/AccessAssert.h"
#include "data/access/CRParamDesc.h"
#include "data/storage/MemBlob.h"

#include <gtest/gtest.h>

namespace {

// An array size of 1 stands for a plain scalar, so code that loops over items needs no special
// case. The value is empty, although the null flag is already set.
TEST(ParamDesc, StartsNullBoundUnknownWithOneValue) {
    TParamDesc p;
    EXPECT_TRUE(p.GetNull());
    EXPECT_TRUE(p.GetIsBound());
    EXPECT_EQ(p.GetDataType(), dtUnknown);
    EXPECT_EQ(p.GetArraySize(), 1);
    EXPECT_TRUE(p.GetValue().IsEmpty());
}

TEST(ParamDesc, ScalarValueFollowsNullFlag) {
    TParamDesc p;
    p.SetValue(42);
    // Setting a value clears the null flag the descriptor started with; nobody has to call
    // SetNull(false) first.
    EXPECT_FALSE(p.GetNull());
    EXPECT_EQ(p.GetItemValue(0).AsInteger(), 42);
    // A scalar has only item 0, so index 1 is refused just as an index past the end of a batch is.
    EXPECT_THROW(p.GetItemValue(1), ERangeError);
    // Setting the flag also hides the 42: GetValue now gives Null. Through item 0 the flag follows
    // the value both ways, set by Null and cleared by "x".
    p.SetNull(true);
    EXPECT_TRUE(p.GetValue().IsNull());
    p.SetItemValue(0, Null());
    EXPECT_TRUE(p.GetItemNull(0));
    p.SetItemValue(0, "x");
    EXPECT_FALSE(p.GetNull());
}

// The descriptor keeps a pointer to the vector, so item writes land in the caller's rows. The
// vector must live as long as the descriptor refers to it; here it is declared first and destroyed
// last.
TEST(ParamDesc, BatchValuesReferToTheCallersArray) {
    std::vector<Variant> rows{1, Null(), 3};
    TParamDesc p;
    p.SetDataType(dtInt32);
    p.SetValueArr(&rows);
    EXPECT_EQ(p.GetArraySize(), 3);
    // The descriptor as a whole is not null although row 1 is; in a batch, null has to be asked
    // per item.
    EXPECT_FALSE(p.GetNull());
    EXPECT_EQ(p.GetItemValue(2).AsInteger(), 3);
    EXPECT_TRUE(p.GetItemNull(1));
    EXPECT_FALSE(p.GetItemNull(0));
    // Three rows allow the indexes 0 to 2, so 3 is the first one refused.
    try {
        p.GetItemValue(3);
        FAIL();
    } catch (const ERangeError& e) {
        EXPECT_STREQ(e.what(), "Array index out of range");
    }
    p.SetItemValue(1, 7);
    EXPECT_EQ(rows[1].AsInteger(), 7);
    p.SetItemNull(0, true);
    EXPECT_TRUE(rows[0].IsNull());
    // A new type drops the reference; the caller's array is untouched.
    p.SetDataType(dtString);
    EXPECT_TRUE(p.GetValue().IsEmpty());
    EXPECT_EQ(p.GetValueArr(), nullptr);
    EXPECT_EQ(rows.size(), 3u);
}

// The count goes from 1 to 2 when the descriptor takes the object and back to 1 when the
// descriptor is destroyed. The creator's own reference still has to be freed at the end.
TEST(ParamDesc, ObjectValuesCountTheirReference) {
    TBlob* blob = new TCompressedBlob(false); // one reference, ours
    blob->SetAsString("abc");
    {
        TParamDesc p;
        p.SetDataType(dtBlob);
        p.SetObject(blob);
        EXPECT_EQ(blob->RefCount(), 2);
        EXPECT_EQ(p.GetObject(), blob);
        EXPECT_TRUE(p.IsObjectValue());
    }
    EXPECT_EQ(blob->RefCount(), 1);
    blob->Free();
}

// After Assign the copy says "not null" while its value is empty, so a value must be set before
// the copy is used as a filled parameter. Precision is not carried over either: 9 in the source, 0
// in the copy.
TEST(ParamDesc, AssignCopiesDescriptionAndNullFlagButNotTheValue) {
    TParamDesc a, b;
    a.SetName("id");
    a.SetDataType(dtInt32);
    a.SetParamType(pdInputOutput);
    a.SetValue(5);
    a.SetPrecision(9);
    b.Assign(a);
    EXPECT_EQ(b.GetName(), "id");
    EXPECT_EQ(b.GetDataType(), dtInt32);
    EXPECT_EQ(b.GetParamType(), pdInputOutput);
    EXPECT_FALSE(b.GetNull());
    EXPECT_TRUE(b.GetValue().IsEmpty());
    EXPECT_EQ(b.GetPrecision(), 0);
}

TEST(ParamDesc, EncryptsValuesOfEncryptedFields) {
    TParamDesc p;
    p.SetDataType(dtString);
    // Reversing the bytes makes the encrypted form easy to predict: "abc" becomes "cba", whose
    // bytes are 63 62 61 in hex.
    p.SetEncryptor([](const std::vector<std::uint8_t>& plain) {
        std::vector<std::uint8_t> out(plain.rbegin(), plain.rend());
        return out;
    });
    p.SetValue(Variant::FromAnsi("abc"));
    // A text column holds the stored bytes as upper-case hex text.
    EXPECT_EQ(p.GetValue().AsString(), "636261");
    // A binary type takes the encrypted bytes as they are, without the hex step. SetValue looks at
    // the data type, so the type has to be set before the value.
    p.SetDataType(dtVarBytes);
    p.SetValue(Variant::FromAnsi("abc"));
    EXPECT_EQ(p.GetValue().AsBytes(), (std::vector<std::uint8_t>{'c', 'b', 'a'}));
    // Null has no bytes to encrypt and stays null.
    p.SetValue(Null());
    EXPECT_TRUE(p.GetValue().IsNull());
    p.SetDataType(dtInt32);
    try {
        p.SetValue(1);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Data type can't be encrypted: 9");
    }
    // An encryptor that returns nothing never lets the clear value through.
    p.SetDataType(dtString);
    p.SetEncryptor([](const std::vector<std::uint8_t>&) { return std::vector<std::uint8_t>{}; });
    EXPECT_THROW(p.SetValue(Variant::FromAnsi("secret")), Exception);
    // The test leaves open what remains after the failure, null or some other value, as long as it
    // is not the clear text. The null check comes first so that a null is not read as text.
    const Variant kept = p.GetValue();
    EXPECT_TRUE(kept.IsNull() || kept.AsString() != "secret");
}

TEST(ParamDescs, FindsByNameIgnoringCase) {
    TParamDescs list;
    list.Add(std::make_unique<TParamDesc>())->SetName("id");
    list.Add(std::make_unique<TParamDesc>())->SetName("code");
    EXPECT_EQ(list.IndexByName("ID"), 0);
    // FindParam answers a missing name with null, while ParamByName treats it as a broken
    // assumption and raises.
    EXPECT_EQ(list.FindParam("Code"), list[1]);
    EXPECT_EQ(list.FindParam("x"), nullptr);
    EXPECT_THROW(list.ParamByName("x"), ::EAccessAssertion);
}

// Looking up many names at once finds what one lookup per name finds: the
// first match ignoring case, also among names that are not plain ASCII.
TEST(ParamDescs, ManyNamesAtOnceFindWhatEachLookupFinds) {
    // The lists cover a name repeated in another case, accented letters whose case differs, and no
    // parameters at all.
    const std::vector<std::vector<std::string>> lists = {
        {"id", "Old_id", "code", "CODE", "nome"},
        {"id", "Situação", "SITUAÇÃO", "code"},
        {},
    };
    const std::vector<std::string> names = {"ID",       "code", "Code", "old_ID", "situação",
                                            "SITUAÇÃO", "x",    "",     "nome"};
    for (const auto& l : lists) {
        TParamDescs list;
        for (const std::string& n : l)
            list.Add(std::make_unique<TParamDesc>())->SetName(n);
        // The views point into the strings of names, which must stay unchanged while they are in
        // use.
        const std::vector<std::string_view> views(names.begin(), names.end());
        const std::vector<TParamDesc*> found = list.FindParams(views);
        ASSERT_EQ(found.size(), names.size());
        // Results line up with the names by position, repeated names included. An empty name is
        // expected to find nothing, and FindParam is not asked about it.
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(found[i], names[i].empty() ? nullptr : list.FindParam(names[i]))
                << names[i] << " among " << l.size() << " names";
    }
}

} // namespace
