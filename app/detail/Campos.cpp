// Field reads where NULL means zero or false.
#include "app/detail/Campos.h"

#include "framework/DB.h"

namespace app_detail {

// The field is used without a check, so aCampo must be a column of aTabela. A NULL and a stored 0
// give the same result.
double CampoValor(TDataSet& aTabela, const char* aCampo) {
    TField* f = aTabela.FieldByName(aCampo);
    return f->IsNull() ? 0.0 : f->AsFloat();
}

int CampoInteiro(TDataSet& aTabela, const char* aCampo) {
    TField* f = aTabela.FieldByName(aCampo);
    return f->IsNull() ? 0 : f->AsInteger();
}

double CampoData(TDataSet& aTabela, const char* aCampo) {
    TField* f = aTabela.FieldByName(aCampo);
    return f->IsNull() ? 0.0 : f->AsDateTime();
}

// The null test comes first, so AsBoolean is not asked of a NULL.
bool CampoBool(TDataSet& aTabela, const char* aCampo) {
    TField* f = aTabela.FieldByName(aCampo);
    return !f->IsNull() && f->AsBoolean();
}

} // namespace app_detail
