// Helpers shared by the sources of the dataset framework and its fields.
#pragma once

#include "framework/DB.h"
#include "framework/Text.h"

#include <string>

namespace framework_detail {

// The states in which a dataset's fields take values.
inline bool InWriteModes(TDataSetState s) {
    return s == dsEdit || s == dsInsert || s == dsSetKey || s == dsCalcFields || s == dsFilter ||
           s == dsNewValue || s == dsInternalCalc;
}

// Field text from the database's code page; plain ASCII is handed on as it
// is: no copy.
inline std::string ToUtf8(std::string s) {
    if (IsAsciiText(s)) return s;
    return Cp1252ToUtf8(s);
}

} // namespace framework_detail
