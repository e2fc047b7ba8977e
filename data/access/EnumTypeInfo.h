// The description of an enumeration that option and connection-string keys
// read and write by value name.
#pragma once

#include <string>
#include <vector>

// An enumeration's type name and its value names from the lowest ordinal up.
struct TEnumTypeInfo {
    std::string TypeName;
    std::vector<std::string> ValueNames;
    int MinValue = 0;
};
