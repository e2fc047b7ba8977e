// The built-in English string table (an XML text).
#pragma once

namespace report_detail {
extern const char* const kEnglishStringTable;
}
