// Reading a field of a query where NULL means zero (or false): the columns
// the program reads this way may be empty in rows other programs wrote.
#pragma once

class TDataSet;

namespace app_detail {

double CampoValor(TDataSet& aTabela, const char* aCampo);
int CampoInteiro(TDataSet& aTabela, const char* aCampo);
double CampoData(TDataSet& aTabela, const char* aCampo); // a TDateTime, 0 when NULL
bool CampoBool(TDataSet& aTabela, const char* aCampo);

} // namespace app_detail
