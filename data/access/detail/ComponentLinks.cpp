// Answers of the components to their parameter lists.
#include "data/access/detail/ComponentLinks.h"

#include "platform/DBFields.h"

namespace detail {

TCustomDAConnection* ParamsOwnerConnection(TPersistent*) {
    return nullptr;
}

bool ConnectionAllowsArrayType(TCustomDAConnection*, TFieldType) {
    return true;
}

std::string ParamNameOfField(const TField* Field) {
    return Field ? Field->FieldName() : std::string();
}

} // namespace detail
