// Object and array values of universal parameters: typing an untyped
// parameter on first read, holding a value object counted, and the null
// state read from that object.
#include "data/access/Uni.h"
#include "data/storage/MemObjectType.h"

#include <gtest/gtest.h>

namespace {

class Row : public TDBObject {
public:
    bool Null = false;
    bool GetIsNull() const override { return Null; }

protected:
    ~Row() override = default;
};

} // namespace

TEST(UniParamObjects, ObjectAndArrayValuesTypeTheParameterAndKeepTheirObject) {
    struct Case {
        const char* what;
        TDBObject* (TUniParam::*get)();
        void (TUniParam::*set)(TDBObject*);
        TFieldType type;
    };
    for (const Case& c : {Case{"object", &TUniParam::GetAsObject, &TUniParam::SetAsObject, ftADT},
                          Case{"array", &TUniParam::GetAsArray, &TUniParam::SetAsArray, ftArray}}) {
        SCOPED_TRACE(c.what);
        TUniParams params(nullptr);
        auto* p = static_cast<TUniParam*>(params.CreateParam(ftUnknown, "p", ptInput));
        // Without a connection an untyped parameter is typed and holds none.
        EXPECT_EQ((p->*c.get)(), nullptr);
        EXPECT_EQ(p->DataType(), c.type);
        EXPECT_TRUE(p->IsNull());

        auto* row = new Row;
        (p->*c.set)(row);
        EXPECT_EQ((p->*c.get)(), row);
        EXPECT_EQ(row->RefCount(), 2); // ours and the parameter's
        EXPECT_FALSE(p->IsNull());
        row->Null = true;
        EXPECT_TRUE(p->IsNull());
        // An object of the other kind is not handed out as this one.
        TUniParam* other = static_cast<TUniParam*>(params.CreateParam(c.type, "q", ptInput));
        other->SetAsInteger(1);
        EXPECT_EQ((other->*c.get)(), nullptr);
        params.Clear();
        EXPECT_EQ(row->RefCount(), 1);
        row->Release();
    }
}
