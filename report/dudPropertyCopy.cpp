// Copying one report object's stored properties onto another of its class
// without going through template text: the same properties, in the same
// order and under the same conditions as writing the source and reading it
// into the copy, so the copy equals one made through the serializer (only
// without the text's 15-digit rounding of floats and its blanking of NULs
// in long texts). The engine copies every cell of a cross-tab this way.
#include "report/dudPropertyCopy.h"
#include "report/detail/dudLineBreaks.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"
#include "platform/Threads.h"
#include "report/dudComponents.h"
#include "report/dudReport.h"
#include "report/dudTypInfo.h"
#include "report/dudViews.h"
#include "report/dudXMLSerializer.h"

namespace {

bool IsOrdinal(TdudPropKind K) {
    return K == TdudPropKind::Integer || K == TdudPropKind::Char || K == TdudPropKind::WChar ||
           K == TdudPropKind::Enumeration || K == TdudPropKind::Set || K == TdudPropKind::Int64;
}

// An ordinal as a template carries it (64-bit integers as 32 bits).
int64_t StoredOrdinal(const TdudPropInfo& P, const TObject* Obj) {
    const int64_t v = P.OrdinalOf(Obj);
    return P.Kind == TdudPropKind::Int64 ? static_cast<int32_t>(v) : v;
}

// The value a template would carry for a property (as its reader converts
// it back), or an empty Variant for one the template leaves out.
Variant StoredValue(const TdudPropInfo& P, const TObject* Obj) {
    if (IsOrdinal(P.Kind)) return Variant(static_cast<long long>(StoredOrdinal(P, Obj)));
    if (P.Kind == TdudPropKind::Float) return Variant(P.Get(Obj).AsDouble());
    if (P.Kind == TdudPropKind::String) {
        std::string s = P.Get(Obj).AsString();
        return s.empty() ? Variant() : Variant(std::move(s));
    }
    if (P.Kind == TdudPropKind::Variant) {
        std::string s = VarToStr(P.Get(Obj));
        return s.empty() ? Variant() : Variant(std::move(s));
    }
    return Variant();
}

// Whether Obj's property already holds V (a value StoredValue gave for the
// same property of another object), so that setting it changes nothing.
// Variants are always set: the same text may stand for a value of another
// type.
bool HoldsAlready(const TdudPropInfo& P, const TObject* Obj, const Variant& V) {
    if (IsOrdinal(P.Kind)) return P.OrdinalOf(Obj) == V.AsInt64();
    if (P.Kind == TdudPropKind::Float) {
        const double a = P.Get(Obj).AsDouble(), b = V.AsDouble();
        return a == b && std::signbit(a) == std::signbit(b);
    }
    if (P.Kind == TdudPropKind::String) return P.Get(Obj).AsString() == V.AsString();
    return false;
}

// Converts a value to what the reader would make of its text for a
// property of another kind (a class whose property of the same name is
// declared differently).
Variant AsKind(const TdudPropInfo& To, const TdudPropInfo& From, const Variant& V) {
    if (To.Kind == From.Kind || (IsOrdinal(To.Kind) && IsOrdinal(From.Kind))) return V;
    std::string text = From.Kind == TdudPropKind::Float ? FloatToStr(V.AsDouble()) : VarToStr(V);
    if (IsOrdinal(To.Kind)) {
        int64_t i;
        if (TryStrToInt64(text, i)) return Variant(static_cast<long long>(i));
        if (To.Kind == TdudPropKind::Enumeration && To.Enum && To.Enum->ValueOf(text) >= 0)
            return Variant(static_cast<long long>(To.Enum->ValueOf(text)));
        throw EConvertError("Invalid property value " + To.Name + "=\"" + text + "\"");
    }
    if (To.Kind == TdudPropKind::Float) return Variant(StrToFloat(text));
    return Variant(text);
}

struct TReference {
    TObject* Obj;
    const TdudPropInfo* Prop;
    TObject* Value;
};

class TPropertyCopy {
public:
    TdudComponent* Owner = nullptr;
    // Made on the first error only: most copies have none.
    std::unique_ptr<TStringList> Errors;
    std::vector<TReference> References;

    void AddError(const std::string& Text) {
        if (!Errors) {
            Errors = std::make_unique<TStringList>();
            Errors->SetSorted(true);
            Errors->SetDuplicates(dupIgnore);
            Errors->SetCaseSensitive(true);
        }
        Errors->Add(Text);
    }

    void Copy(TObject* To, const TObject* From) { Copy(To, dudClassInfoOf(To), From, dudClassInfoOf(From)); }

    void Copy(TObject* To, const TdudClassInfo* to, const TObject* From, const TdudClassInfo* from) {
        if (from && to)
            for (const TdudPropInfo* p : from->Properties()) {
                if (p->Kind == TdudPropKind::Method || !p->IsStored(From)) continue;
                const TdudPropInfo* target = to == from ? p : to->FindProperty(p->Name);
                if (p->Kind == TdudPropKind::Class) {
                    CopyObject(To, From, *p, target);
                    continue;
                }
                if (target == p && IsOrdinal(p->Kind) && p->Set) {
                    // The commonest case, without a Variant unless the
                    // value is to be set.
                    const int64_t v = StoredOrdinal(*p, From);
                    try {
                        if (p->OrdinalOf(To) != v) p->Set(To, Variant(static_cast<long long>(v)));
                    } catch (const std::exception& e) {
                        AddError(e.what());
                    }
                    continue;
                }
                if (target == p && p->CopyValue) {
                    // Floats and texts alike, without Variants.
                    try {
                        p->CopyValue(From, To);
                    } catch (const std::exception& e) {
                        AddError(e.what());
                    }
                    continue;
                }
                Variant v = StoredValue(*p, From);
                if (v.IsEmpty() || !target || target->ReadOnly() || target->Kind == TdudPropKind::Method)
                    continue;
                try {
                    if (target->Kind == TdudPropKind::Class) {
                        // A text where the copy's class holds an object:
                        // the reader looks the name up once all is read.
                        TComponent* found = Owner ? Owner->FindObject(VarToStr(v)) : nullptr;
                        if (found && target->SetObject) References.push_back(TReference{To, target, found});
                        continue;
                    }
                    if (target == p) {
                        // Most values of a cell are those its fresh copy
                        // already holds: setting them again would only
                        // cost (a fill, say, is made anew by its setter).
                        if (HoldsAlready(*p, To, v)) continue;
                        target->Set(To, v);
                    } else {
                        target->Set(To, AsKind(*target, *p, v));
                    }
                } catch (const std::exception& e) {
                    AddError(e.what());
                }
            }
    }

    // The object itself: its properties, then what the template carries
    // after them (a text view's text, extra values).
    void CopyComponent(TdudComponent* To, const TdudComponent* From, const TdudClassInfo* Info) {
        Copy(To, Info, From, Info);
        if (auto* memo = dynamic_cast<const TdudCustomMemoView*>(From)) {
            std::string text = memo->Text();
            if (!text.empty()) static_cast<TdudCustomMemoView*>(To)->SetText(text);
        } else {
            CopyExtraValues(To, From);
        }
    }

    void SetReferences() {
        for (const TReference& r : References) {
            try {
                r.Prop->SetObject(r.Obj, r.Value);
            } catch (const std::exception& e) {
                AddError(e.what());
            }
        }
        References.clear();
    }

private:
    void CopyObject(TObject* To, const TObject* From, const TdudPropInfo& P, const TdudPropInfo* Target) {
        TObject* sub = P.GetObject(From);
        if (P.IsReference) {
            if (sub && Target && Target->Kind == TdudPropKind::Class && Target->SetObject)
                References.push_back(TReference{To, Target, sub});
            return;
        }
        if (P.WrittenByOwner || !sub) return;
        if (!Target || Target->Kind != TdudPropKind::Class || Target->IsReference) return;
        TObject* into = Target->GetObject(To);
        // Sub-objects with published properties of their own are copied
        // property by property; string lists (which have none) as text.
        if (const TdudClassInfo* info = dudClassInfoOf(sub)) {
            // A sub-object of the same class as its source (the usual
            // case) needs no second lookup.
            if (into)
                Copy(into, into->ClassName() == sub->ClassName() ? info : dudClassInfoOf(into), sub, info);
            return;
        }
        if (auto* list = dynamic_cast<TStrings*>(sub)) {
            std::string text = report_detail::StripFinalLineBreak(list->Text());
            if (text.empty() || !into) return;
            try {
                if (auto* l = dynamic_cast<TStrings*>(into))
                    l->SetText(text);
                else if (auto* m = dynamic_cast<TdudCustomMemoView*>(into))
                    m->SetText(text);
            } catch (const std::exception& e) {
                AddError(e.what());
            }
            return;
        }
        if (into) Copy(into, sub);
    }

    void CopyExtraValues(TdudComponent* To, const TdudComponent* From) {
        if (dudIn(const_cast<TdudComponent*>(From)->frComponentStyle(), csHandlesNestedProperties)) return;
        std::vector<TdudExtraValue> values;
        From->WriteExtraProperties(values);
        if (values.empty()) return;
        try {
            // Through their stored form, so each value comes back with the
            // type a template gives it.
            for (const TdudExtraValue& e : dudReadExtraValues(dudWriteExtraValues(values)))
                To->ReadExtraProperty(e.Name, e.Value);
        } catch (...) {
            // Extra values the copy cannot read are passed over, as when
            // reading a template.
        }
    }
};

// Whether the serializer would write anything for Source beyond its
// properties (nested collections), which the copy here does not carry.
bool HasNestedProperties(const TdudComponent* Source) {
    auto* c = const_cast<TdudComponent*>(Source);
    if (!dudIn(c->frComponentStyle(), csHandlesNestedProperties)) return false;
    auto* memo = dynamic_cast<TdudCustomMemoView*>(c);
    return !memo || memo->Formats().Count() > 1 || memo->Highlights().Count() > 1;
}

} // namespace

bool dudCopyStoredProperties(TdudComponent* Dest, const TdudComponent* Source) {
    if (!Dest || !Source || Dest == Source) return false;
    if (Dest->AncestorOnlyStream() || Source->AncestorOnlyStream()) return false;
    if (Source->AsReport() || Dest->AsReport()) return false;
    const TdudClassInfo* info = dudClassInfoOf(Source);
    if (!info || dudClassInfoOf(Dest) != info) return false;
    if (HasNestedProperties(Source)) return false;

    auto* source = const_cast<TdudComponent*>(Source);
    TdudReport* report = Dest->Report();
    const bool threadSafe = report && report->EngineOptions().EnableThreadSafe;
    TPropertyCopy copy;
    copy.Owner = report;
    {
        if (threadSafe) dudCS().Enter();
        const bool wasWriting = source->IsWriting();
        platform::ScopeExit cleanup([&] {
            source->SetIsWriting(wasWriting);
            if (threadSafe) dudCS().Leave();
            if (report && copy.Errors)
                for (int i = 0; i < copy.Errors->Count(); ++i)
                    report->Errors().Add((*copy.Errors)[i]);
        });
        Dest->Clear();
        source->SetIsWriting(true);
        Dest->SetIsLoading(true);
        platform::ScopeFail undo([&] { Dest->SetIsLoading(false); });
        copy.CopyComponent(Dest, Source, info);
        source->SetIsWriting(wasWriting);
        copy.SetReferences();
        Dest->SetIsLoading(false);
    }
    Dest->DoLoaded();
    return true;
}
