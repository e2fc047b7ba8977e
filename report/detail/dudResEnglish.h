// The built-in English string table (an XML text).
#pragma once

namespace dud_detail {
extern const char* const kEnglishStringTable;
}
