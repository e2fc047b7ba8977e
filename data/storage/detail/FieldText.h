// Field values as text for comparisons of a text key with a field of another
// type, and the packed-decimal and time-stamp helpers those comparisons need.
#pragma once

#include "data/storage/MemDataTypes.h"

#include <string>

class TData;

namespace storage_detail {

// dataBuf points at the value (Ext pointers already followed). May add
// coCaseInsensitive to opts for the types that compare that way.
std::string FieldAsAnsiText(TData& data, const void* dataBuf, int dataLen, TDataType fieldType, bool isFixed,
                            TCompareOptions& opts);
std::u16string FieldAsWideText(TData& data, const void* dataBuf, int dataLen, TDataType fieldType,
                               bool isFixed, TCompareOptions& opts);

// The 34-byte packed decimal record (precision, sign and places, 32 bytes of
// nibbles) as a double, and as text.
double BcdToDouble(const void* bcd);
std::string BcdToText(const void* bcd);
int CompareSQLTimeStamps(const void* a, const void* b, bool withOffset);

// Day count to "yyyy-mm-dd", "hh:nn:ss" or both.
std::string DateTimeText(double dateTime, TDataType type);
std::string FloatText(double value);

} // namespace storage_detail
