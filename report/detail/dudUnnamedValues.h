// What a reader leaves in a property that a stored text does not name: the
// one rule by which the template writer and the form-data writer decide to
// write a value their own rule leaves out.
#pragma once

#include <map>
#include <string>

#include "framework/Variant.h"

class TObject;
class TStrings;
class TdudClassInfo;
struct TdudPropInfo;
enum class TdudPropKind;

namespace report_detail {

// The values an object of a class holds when it is made, by dotted name
// (sub-objects' too; a string list's text under "<name>.Text").
using TFreshValues = std::map<std::string, Variant>;

// Taken once per class; nullptr for a class that cannot be made on its own.
const TFreshValues* FreshValuesOf(const TdudClassInfo* Info);

// Whether a property of this kind is stored as a whole number (and so has
// a declared default).
bool IsOrdinalKind(TdudPropKind Kind);

// Whether the writers leave V out: a text that is empty, an ordinal at its
// declared default (a float is always written).
bool LeftOutByRule(const TdudPropInfo& P, const Variant& V);

// Whether a reader that does not find the property at Path leaves another
// value than V in it (unknown: no).
bool ReadsBackOther(const TdudPropInfo& P, const Variant& V, const TFreshValues* Fresh,
                    const std::string& Path);

// Whether List, left out of a stored text because it is empty, would read
// back with the lines a new object holds at Path (a report's script).
bool ReadsBackLines(const TStrings& List, const TFreshValues* Fresh, const std::string& Path);

// The attributes Obj's template text leaves out that a reader would not get
// back without them, in that text's form (each after one blank, names
// prefixed with Add; Path is Obj's dotted place in the object Fresh was
// taken of).
std::string UnnamedValues(TObject* Obj, const TFreshValues* Fresh, const std::string& Path,
                          const std::string& Add);

} // namespace report_detail
