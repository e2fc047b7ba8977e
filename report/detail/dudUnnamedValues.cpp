// The values a new object of a class holds, and the attributes a stored
// text must name because a reader would otherwise leave those there.
#include "report/detail/dudUnnamedValues.h"

#include <memory>
#include <mutex>

#include "framework/Strings.h"
#include "report/dudClass.h"
#include "report/dudReport.h"
#include "report/dudTypInfo.h"

namespace report_detail {

namespace {

// Deep enough for every option object a class holds; a cycle of
// sub-objects would end here too.
constexpr int kMaxDepth = 4;

// Walks the published properties and files each value under its dotted name, for example
// "Font.Color" for Color in the sub-object Font. UnnamedValuesAt builds its look-up paths the same
// way, so the naming of the two must stay in step.
void RecordValues(const TObject* Obj, const std::string& Prefix, TFreshValues& Values, int Depth) {
    const TdudClassInfo* ci = dudClassInfoOf(Obj);
    if (!ci || Depth > kMaxDepth) return;
    for (const TdudPropInfo* p : ci->Properties()) {
        if (p->Kind == TdudPropKind::Method) continue;
        if (p->Kind == TdudPropKind::Class) {
            // References point to objects that are not part of this one; following them would
            // record another object's values under this name.
            if (p->IsReference || p->WrittenByOwner || !p->GetObject) continue;
            const TObject* sub = p->GetObject(Obj);
            if (auto* list = dynamic_cast<const TStrings*>(sub))
                Values[Prefix + p->Name + ".Text"] = Variant(list->Text());
            else if (sub)
                RecordValues(sub, Prefix + p->Name + ".", Values, Depth + 1);
            continue;
        }
        if (p->Get) Values[Prefix + p->Name] = p->Get(Obj);
    }
}

// Path and Add grow together but serve different ends: Path finds the value in Fresh, Add is what
// gets written before the name. They differ when Obj is itself a sub-object of the object Fresh
// was taken of.
std::string UnnamedValuesAt(TObject* Obj, const TFreshValues* Fresh, const std::string& Path,
                            const std::string& Add, int Depth) {
    const TdudClassInfo* ci = dudClassInfoOf(Obj);
    if (!ci || Depth > kMaxDepth) return std::string();
    std::string out;
    for (const TdudPropInfo* p : ci->Properties()) {
        if (p->Kind == TdudPropKind::Method || !p->IsStored(Obj)) continue;
        if (p->Kind == TdudPropKind::Class) {
            if (p->IsReference || p->WrittenByOwner || !p->GetObject) continue;
            TObject* sub = p->GetObject(Obj);
            if (auto* list = dynamic_cast<TStrings*>(sub)) {
                if (ReadsBackLines(*list, Fresh, Path + p->Name)) out += " " + Add + p->Name + ".Text=\"\"";
            } else if (sub) {
                out += UnnamedValuesAt(sub, Fresh, Path + p->Name + ".", Add + p->Name + ".", Depth + 1);
            }
            continue;
        }
        // A reader could not set a read-only property, so naming it would be of no use.
        if (p->ReadOnly() || !p->Get) continue;
        const Variant v = p->Get(Obj);
        // Both must hold: the writer would skip the value and a new object holds another. With a
        // declared default of 0, a current 0 and a new object starting at 5, Name="0" is added;
        // starting at 0, nothing is.
        if (!LeftOutByRule(*p, v) || !ReadsBackOther(*p, v, Fresh, Path + p->Name)) continue;
        std::string text; // an empty text is written as it is
        if (IsOrdinalKind(p->Kind))
            text = p->Kind == TdudPropKind::Enumeration && p->Enum ? p->Enum->NameOf(v.AsInt64())
                                                                   : std::to_string(v.AsInt64());
        out += " " + Add + p->Name + "=\"" + text + "\"";
    }
    return out;
}

} // namespace

const TFreshValues* FreshValuesOf(const TdudClassInfo* Info) {
    static std::mutex lock;
    static std::map<const TdudClassInfo*, std::unique_ptr<TFreshValues>> known;
    // The lock is held while the sample object is made, and the mutex is not recursive, so no
    // constructor run from here may call this function again.
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = known.find(Info); it != known.end()) return it->second.get();
    // The null entry goes in before the attempt, so a class that fails is remembered and not tried
    // again. The maps are held by pointer and never removed, so returned pointers stay valid.
    std::unique_ptr<TFreshValues>& values = known[Info];
    if (!Info->CanCreate()) return nullptr;
    try {
        // A report object is made inside a report, as the reader makes it.
        std::unique_ptr<TdudReport> host;
        if (!Info->InheritsFrom(TdudReport::StaticClassInfo()) &&
            Info->InheritsFrom(TdudComponent::StaticClassInfo()))
            host = std::make_unique<TdudReport>(nullptr);
        // Declared after host, so it is destroyed before the report it was made in.
        std::unique_ptr<TObject> fresh(Info->Create(host.get()));
        if (!fresh) return nullptr;
        auto made = std::make_unique<TFreshValues>();
        RecordValues(fresh.get(), "", *made, 0);
        // Stored only once recording is complete; an exception leaves null, not a partly filled
        // map.
        values = std::move(made);
    } catch (const Exception&) {
        // A class that cannot be made here is written by the writers' rule
        // alone.
    }
    return values.get();
}

bool IsOrdinalKind(TdudPropKind Kind) {
    switch (Kind) {
    case TdudPropKind::Integer:
    case TdudPropKind::Char:
    case TdudPropKind::WChar:
    case TdudPropKind::Enumeration:
    case TdudPropKind::Set:
    case TdudPropKind::Int64:
        return true;
    default:
        return false;
    }
}

bool LeftOutByRule(const TdudPropInfo& P, const Variant& V) {
    // An ordinal without a declared default is never left out, whatever its value.
    if (IsOrdinalKind(P.Kind)) return P.HasDefault && V.AsInt64() == P.Default;
    return P.Kind != TdudPropKind::Float && VarToStr(V).empty();
}

bool ReadsBackOther(const TdudPropInfo& P, const Variant& V, const TFreshValues* Fresh,
                    const std::string& Path) {
    if (!Fresh) return false;
    const auto it = Fresh->find(Path);
    if (it == Fresh->end()) return false;
    // Ordinals are compared as numbers and the rest by their text form.
    return IsOrdinalKind(P.Kind) ? it->second.AsInt64() != V.AsInt64() : VarToStr(it->second) != VarToStr(V);
}

bool ReadsBackLines(const TStrings& List, const TFreshValues* Fresh, const std::string& Path) {
    if (List.Count() > 0 || !Fresh) return false;
    const auto it = Fresh->find(Path + ".Text");
    return it != Fresh->end() && !VarToStr(it->second).empty();
}

// Depth starts at 0 here, so the limit counts from Obj and not from the object Fresh was taken of.
std::string UnnamedValues(TObject* Obj, const TFreshValues* Fresh, const std::string& Path,
                          const std::string& Add) {
    return UnnamedValuesAt(Obj, Fresh, Path, Add, 0);
}

} // namespace report_detail
