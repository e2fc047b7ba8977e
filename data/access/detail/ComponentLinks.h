// The few questions the parameter and macro classes ask of the components
// that own them, answered where the component classes are known.
#pragma once

#include "framework/DBTypes.h"

#include <string>

class TCustomDAConnection;
class TField;
class TPersistent;

namespace access_detail {

// The used connection of the component that owns a parameter list (a SQL
// command component or a dataset); null without an owner or connection.
TCustomDAConnection* ParamsOwnerConnection(TPersistent* Owner);
// Whether the connection's provider runs statements over arrays of values
// of that field type.
bool ConnectionAllowsArrayType(TCustomDAConnection* Connection, TFieldType DataType);
// The parameter name for a field: normalised by the dataset's SQL dialect
// when the field belongs to a data-access dataset, else its name.
std::string ParamNameOfField(const TField* Field);

} // namespace access_detail
