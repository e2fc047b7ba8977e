// The template serializer: attribute texts of objects by their published
// properties, trees of report objects, one-object text forms, references
// resolved after reading, extra values and collections.
#include "report/dudXMLSerializer.h"
#include "report/detail/dudLineBreaks.h"
#include "report/detail/dudUnnamedValues.h"

#include <cmath>
#include <cstring>

#include "framework/NumberFormat.h"
#include "framework/Streams.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"
#include "report/dudComponents.h"
#include "report/dudReport.h"
#include "report/dudRes.h"
#include "report/dudStorage.h"
#include "report/dudTypInfo.h"
#include "report/dudUtils.h"
#include "report/dudViews.h"
#include "report/dudXML.h"

namespace {

// An enumeration with a known type is written by name, other ordinals as decimal numbers. An Int64
// property keeps only its low 32 bits here, so 4294967297 gives "1", and SetProperty narrows the
// same kind in the same way when it reads.
std::string OrdinalText(const TdudPropInfo& P, int64_t V) {
    if (P.Kind == TdudPropKind::Enumeration && P.Enum) return P.Enum->NameOf(V);
    if (P.Kind == TdudPropKind::Int64) return IntToStr(static_cast<int32_t>(V));
    return IntToStr(V);
}

// The kinds ObjToXML fetches as a 64-bit integer and compares exactly; the other kinds have their
// own comparison there.
bool IsOrdinal(TdudPropKind K) {
    return K == TdudPropKind::Integer || K == TdudPropKind::Char || K == TdudPropKind::WChar ||
           K == TdudPropKind::Enumeration || K == TdudPropKind::Set || K == TdudPropKind::Int64;
}

// The attributes an object's text leaves out (an empty text, an ordinal at
// its default) where a new object of its class, which the reader starts
// from, holds another value: a BasicScript report's emptied script would
// otherwise come back as the PascalScript one a new report holds. The
// object's own values are judged (a report kept out of its host's form
// data writes no script text, but an emptied script of its own is one).
std::string UnnamedValuesOf(TdudComponent* Obj) {
    const TdudClassInfo* ci = dudClassInfoOf(Obj);
    return ci ? report_detail::UnnamedValues(Obj, report_detail::FreshValuesOf(ci), "", "") : std::string();
}

} // namespace

// ---- Extra values --------------------------------------------------------------------------

std::string dudWriteExtraValues(const std::vector<TdudExtraValue>& Values) {
    // Each value becomes one length byte, the name, one kind byte and the payload, with nothing
    // between records. An integer 1 named "A" takes 1 + 1 + 1 + 8 = 11 bytes. Numbers are copied
    // in the machine's own byte order, and dudReadExtraValues has to mirror each payload exactly.
    std::string out;
    auto putU32 = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    for (const TdudExtraValue& e : Values) {
        // The length is stored in a single byte, so a name is cut at 255 bytes to keep the count
        // and the bytes that follow in step.
        std::string name = e.Name.substr(0, 255);
        out += static_cast<char>(name.size());
        out += name;
        const Variant& v = e.Value;
        // The order of these tests picks the kind byte. Arrays go first, and Booleans are tested
        // ahead of ordinals so that they get kind 5 whatever VarIsOrdinal says of them. What fits
        // no other branch is stored as its text under kind 3.
        if (v.IsArray()) {
            std::vector<uint8_t> bytes = v.AsBytes();
            out += '\4';
            putU32(static_cast<uint32_t>(bytes.size()));
            out.append(bytes.begin(), bytes.end());
        } else if (VarIsType(v, varBoolean)) {
            out += '\5';
            out += v.AsBoolean() ? '\1' : '\0';
        } else if (VarIsFloat(v)) {
            out += '\2';
            double d = v.AsDouble();
            out.append(reinterpret_cast<const char*>(&d), 8);
        } else if (VarIsOrdinal(v)) {
            out += '\1';
            int64_t i = v.AsInt64();
            out.append(reinterpret_cast<const char*>(&i), 8);
        } else {
            std::string s = VarToStr(v);
            out += '\3';
            putU32(static_cast<uint32_t>(s.size()));
            out += s;
        }
    }
    return out;
}

// Decodes the whole block before returning, so a truncated or unknown record raises EReadError and
// the caller gets no values at all. An empty block gives an empty list.
std::vector<TdudExtraValue> dudReadExtraValues(const std::string& Bytes) {
    std::vector<TdudExtraValue> values;
    size_t p = 0;
    // Has to run before each read past p; it only checks that n more bytes exist and leaves p
    // where it is.
    auto need = [&](size_t n) {
        if (p + n > Bytes.size()) throw EReadError("Stream read error");
    };
    auto getU32 = [&]() {
        need(4);
        uint32_t v;
        std::memcpy(&v, Bytes.data() + p, 4);
        p += 4;
        return v;
    };
    while (p < Bytes.size()) {
        size_t len = static_cast<unsigned char>(Bytes[p++]);
        // One more than the name length, because the kind byte right after the name is read
        // without a check of its own.
        need(len + 1);
        TdudExtraValue e;
        e.Name = Bytes.substr(p, len);
        p += len;
        char kind = Bytes[p++];
        switch (kind) {
        case '\1': {
            need(8);
            int64_t i;
            std::memcpy(&i, Bytes.data() + p, 8);
            p += 8;
            // An integer comes back as a 64-bit value whatever ordinal type was written, since the
            // record keeps no narrower type.
            e.Value = Variant(static_cast<long long>(i));
            break;
        }
        case '\2': {
            need(8);
            double d;
            std::memcpy(&d, Bytes.data() + p, 8);
            p += 8;
            e.Value = Variant(d);
            break;
        }
        case '\3': {
            uint32_t n = getU32();
            need(n);
            e.Value = Variant(Bytes.substr(p, n));
            p += n;
            break;
        }
        case '\4': {
            uint32_t n = getU32();
            need(n);
            e.Value = Variant::FromBytes(
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Bytes.data() + p), n));
            p += n;
            break;
        }
        case '\5':
            need(1);
            e.Value = Variant(Bytes[p++] != 0);
            break;
        // The length of a payload follows from its kind, so an unknown kind leaves no way to find
        // the next record and reading has to stop.
        default:
            throw EReadError("Invalid property data");
        }
        values.push_back(std::move(e));
    }
    return values;
}

// ---- TdudXMLSerializer ---------------------------------------------------------------------------

TdudXMLSerializer::TdudXMLSerializer(TStream* AStream) : Stream(AStream) {
    // Duplicates are ignored only in a sorted list, so both settings are needed to keep a message
    // that recurs for many objects down to one entry. The messages therefore stand in sorted
    // order, not in the order they occurred.
    Errors.SetSorted(true);
    Errors.SetDuplicates(dupIgnore);
    Errors.SetCaseSensitive(true);
}

TdudXMLSerializer::~TdudXMLSerializer() = default;

void TdudXMLSerializer::AddError(const std::string& Text) {
    Errors.Add(Text);
}

// Returns the packed extra values, or an empty string for an object that is no component or has
// none. Components that handle nested properties are left out while that mode is on, because
// WriteTree then lets them write into the element themselves.
std::string TdudXMLSerializer::ExtraData(TObject* Obj) {
    auto* c = dynamic_cast<TdudComponent*>(Obj);
    if (!c) return std::string();
    if (HandleNestedProperties && dudIn(c->frComponentStyle(), csHandlesNestedProperties))
        return std::string();
    std::vector<TdudExtraValue> values;
    c->WriteExtraProperties(values);
    return values.empty() ? std::string() : dudWriteExtraValues(values);
}

// Builds the attribute text of one object, each attribute with a leading blank. Add is the dotted
// prefix for sub-objects, which are handled by recursion. With an Ancestor only the differences
// from it are written; without one, ordinals at their default are left out unless
// SerializeDefaultValues is set. A null object gives an empty string.
std::string TdudXMLSerializer::ObjToXML(TObject* Obj, const std::string& Add, TObject* Ancestor) {
    if (!Obj) return std::string();
    auto* comp = dynamic_cast<TdudComponent*>(Obj);
    if (comp && !Ancestor && OnGetAncestor) Ancestor = OnGetAncestor(comp->Name());
    // In this mode the ancestor takes the object's place and is written in full, which is why
    // Ancestor is cleared: comparing it with itself would leave nothing to write.
    if (SaveAncestorOnly && dynamic_cast<TdudComponent*>(Ancestor)) {
        Obj = Ancestor;
        comp = dynamic_cast<TdudComponent*>(Obj);
        Ancestor = nullptr;
    }
    auto* ancComp = dynamic_cast<TdudComponent*>(Ancestor);
    // The previous flags are remembered because this method can be entered while the same
    // component is already being written; the inner call must not switch the flag off for the
    // outer one. The scope guard puts them back when a getter throws as well.
    const bool wasWriting = comp && comp->IsWriting();
    const bool ancWasWriting = ancComp && ancComp->IsWriting();
    if (comp) comp->SetIsWriting(true);
    if (ancComp) ancComp->SetIsWriting(true);

    std::string result;
    {
        platform::ScopeExit cleanup([&] {
            if (comp) comp->SetIsWriting(wasWriting);
            if (ancComp) ancComp->SetIsWriting(ancWasWriting);
        });
        const TdudClassInfo* ci = dudClassInfoOf(Obj);
        if (ci)
            for (const TdudPropInfo* p : ci->Properties()) {
                // Events are not handled by this loop, and whether a property is stored is asked
                // of the object, not of its ancestor.
                if (p->Kind == TdudPropKind::Method || !p->IsStored(Obj)) continue;
                std::string text;
                if (IsOrdinal(p->Kind)) {
                    int64_t v = p->Get(Obj).AsInt64();
                    bool write;
                    // With an ancestor the declared default plays no part. If the default is 0,
                    // the ancestor holds 5 and the object 0, then 0 is written, since leaving it
                    // out would bring back 5.
                    if (Ancestor)
                        write = v != p->Get(Ancestor).AsInt64();
                    else
                        write = SerializeDefaultValues || !p->HasDefault || v != p->Default;
                    if (write) text = OrdinalText(*p, v);
                } else if (p->Kind == TdudPropKind::Float) {
                    double v = p->Get(Obj).AsDouble();
                    // A value that is no finite number (a script's 0 / 0)
                    // has no text a reader takes back: it is kept as 0.
                    if (!std::isfinite(v)) v = 0;
                    // Differences below one millionth count as rounding noise: 10.0000005 against
                    // an ancestor's 10 is not written. Without an ancestor the number is written
                    // even when it is 0.
                    if (!Ancestor || std::fabs(v - p->Get(Ancestor).AsDouble()) >= 0.000001)
                        text = FloatToStr(v);
                } else if (p->Kind == TdudPropKind::String) {
                    std::string v = p->Get(Obj).AsString();
                    if (!Ancestor || v != p->Get(Ancestor).AsString()) text = dudStrToXML(v);
                } else if (p->Kind == TdudPropKind::Variant) {
                    Variant v = p->Get(Obj);
                    // Both the text and the variant type have to match, so the string "1" over an
                    // ancestor's integer 1 still counts as a change.
                    if (!Ancestor ||
                        !(VarToStr(v) == VarToStr(p->Get(Ancestor)) && v.VType() == p->Get(Ancestor).VType()))
                        text = dudStrToXML(VarToStr(v));
                } else if (p->Kind == TdudPropKind::Class) {
                    TObject* sub = p->GetObject(Obj);
                    TObject* ancSub = Ancestor ? p->GetObject(Ancestor) : nullptr;
                    // A reference is stored as a name relative to Owner, so Owner must be the same
                    // kind of root when reading. Against an ancestor the names are compared
                    // ignoring case, and "nil" is written where only the ancestor refers to
                    // something.
                    if (p->IsReference) {
                        auto* ref = dynamic_cast<TComponent*>(sub);
                        auto* ancRef = dynamic_cast<TComponent*>(ancSub);
                        std::string name = ref ? dudGetFullName(Owner, ref) : std::string();
                        if (Ancestor) {
                            std::string ancName = ancRef ? dudGetFullName(Owner, ancRef) : std::string();
                            if (!(name.empty() && ancName.empty()) && !SameText(name, ancName))
                                text = name.empty() ? std::string("nil") : name;
                        } else if (ref) {
                            text = name;
                        }
                    } else if (p->WrittenByOwner) {
                        // Written by the owning object itself.
                    } else if (auto* list = dynamic_cast<TStrings*>(sub)) {
                        // A string list is written as one attribute with the suffix ".Text", which
                        // SetProperty walks back to the list. The continue below skips the common
                        // append, as the attribute has already been added here.
                        auto* ancList = dynamic_cast<TStrings*>(ancSub);
                        if (!(Ancestor && !SaveAncestorOnly && ancList && ancList->Text() == list->Text())) {
                            std::string t = dudStrToXML(report_detail::StripFinalLineBreak(list->Text()));
                            if (!t.empty()) result += " " + Add + p->Name + ".Text=\"" + t + "\"";
                        }
                        continue;
                    } else if (sub) {
                        // The prefix grows by one segment per level: a Size of 10 inside Font is
                        // written as Font.Size="10". The matching sub-object of the ancestor goes
                        // along, so differences are judged at each level.
                        result += ObjToXML(sub, Add + p->Name + ".", ancSub);
                        continue;
                    }
                }
                // An empty text means the property is left out. For objects without an ancestor,
                // WriteTree appends the omitted values that a new object would hold differently.
                if (!text.empty()) result += " " + Add + p->Name + "=\"" + text + "\"";
            }

        // The memo text is handled apart from the property loop and follows it, under the plain
        // name "Text" that SetProperty recognises for memos.
        if (auto* memo = dynamic_cast<TdudCustomMemoView*>(Obj)) {
            auto* ancMemo = dynamic_cast<TdudCustomMemoView*>(Ancestor);
            if (!(ancMemo && !SaveAncestorOnly && ancMemo->Text() == memo->Text())) {
                std::string t = dudStrToXML(memo->Text());
                if (!t.empty()) result += " " + Add + "Text=\"" + t + "\"";
            }
        }

        // Extra values are written as one block or not at all. Against an ancestor the checksums
        // of both packed blocks are compared, so a single changed value brings the whole block
        // into the text.
        std::string extra = ExtraData(Obj);
        if (!extra.empty()) {
            bool write = !Ancestor || SaveAncestorOnly;
            if (!write) {
                std::string ancExtra = ExtraData(Ancestor);
                TStringStream a(extra), b(ancExtra);
                write = dudStreamCRC32(a) != dudStreamCRC32(b);
            }
            if (write) {
                TStringStream s(extra);
                result += " " + Add + "PropData=\"" + dudStreamToString(s) + "\"";
            }
        }
    }
    return result;
}

// Applies one attribute to an object. Short and special names are tried first, then the published
// property. Unknown and read-only names are passed over without an error, while a value that
// cannot be converted throws and is recorded by XMLToObj.
void TdudXMLSerializer::SetProperty(TObject* Obj, const std::string& Name, const std::string& Value) {
    // Walk a dotted name down to the object that holds the last segment.
    TObject* target = Obj;
    std::string rest = Name;
    for (;;) {
        // For "Font.Size" the first turn moves target to the Font object and leaves "Size" in
        // rest. A segment that is no owned sub-object ends the walk with its dots still in rest; a
        // sub-object that is null drops the attribute.
        size_t dot = rest.find('.');
        if (dot == std::string::npos) break;
        const TdudClassInfo* ci = dudClassInfoOf(target);
        const TdudPropInfo* p = ci ? ci->FindProperty(rest.substr(0, dot)) : nullptr;
        if (!p || p->Kind != TdudPropKind::Class || p->IsReference) break;
        TObject* sub = p->GetObject(target);
        if (!sub) return;
        target = sub;
        rest = rest.substr(dot + 1);
    }
    auto* comp = dynamic_cast<TdudComponent*>(target);
    auto* memo = dynamic_cast<TdudCustomMemoView*>(target);
    // In old-format files the text may have been encoded to UTF-8 twice. Turning it into code page
    // 1252 undoes one round: "Ã©" becomes the bytes C3 A9, which are valid UTF-8 for "é". If the
    // bytes are not valid UTF-8, the text was encoded once and stays as it is.
    auto oldFormatText = [&]() {
        std::string t = dudXMLToStr(Value);
        if (OldFormat) {
            std::string bytes = Utf8ToCp1252(t);
            if (IsValidUtf8(bytes)) t = bytes;
        }
        return t;
    };
    // One-letter names are short forms for the position, size and text. When the target is not of
    // the fitting class the case only breaks, so the name still gets its chance as an ordinary
    // property below.
    if (rest.size() == 1) {
        switch (rest[0]) {
        case 'l':
            if (comp) return comp->SetLeft(dudStrToFloat(Value));
            break;
        case 't':
            if (comp) return comp->SetTop(dudStrToFloat(Value));
            break;
        case 'w':
            if (comp) return comp->SetWidth(dudStrToFloat(Value));
            break;
        case 'h':
            if (comp) return comp->SetHeight(dudStrToFloat(Value));
            break;
        case 'x':
            if (memo) return memo->SetText(dudXMLToStr(Value));
            break;
        case 'u':
            if (memo) return memo->SetText(oldFormatText());
            break;
        default:
            break;
        }
    }
    if (rest == "Text") {
        if (auto* list = dynamic_cast<TStrings*>(target)) return list->SetText(dudXMLToStr(Value));
        if (memo) return memo->SetText(oldFormatText());
    }
    if (rest == "PropData") {
        try {
            // The block is decoded completely before the first value is handed over, so a damaged
            // block changes nothing. If the component itself throws, the values it has already
            // taken stay.
            TMemoryStream bytes;
            dudStringToStream(Value, bytes);
            bytes.SetPosition(0);
            if (comp)
                for (const TdudExtraValue& e : dudReadExtraValues(bytes.ReadRemaining()))
                    comp->ReadExtraProperty(e.Name, e.Value);
        } catch (...) {
            // Extra values a component cannot read (damaged, or of another
            // version) are passed over: the rest of the report still loads.
        }
        return;
    }
    if (rest == "Name" && dynamic_cast<TComponent*>(target)) {
        // A report never renames itself from a file; other components take
        // their stored names.
        if (dynamic_cast<TdudReport*>(target) || IgnoreName) return;
        static_cast<TComponent*>(target)->SetName(dudXMLToStr(Value));
        return;
    }
    const TdudClassInfo* ci = dudClassInfoOf(target);
    const TdudPropInfo* p = ci ? ci->FindProperty(rest) : nullptr;
    if (!p || p->ReadOnly()) return;
    switch (p->Kind) {
    case TdudPropKind::Integer:
    case TdudPropKind::Char:
    case TdudPropKind::WChar:
    case TdudPropKind::Set:
        p->Set(target, Variant(static_cast<long long>(StrToInt64(Value))));
        break;
    case TdudPropKind::Int64:
        p->Set(target, Variant(static_cast<long long>(static_cast<int32_t>(StrToInt64(Value)))));
        break;
    case TdudPropKind::Enumeration: {
        int64_t v;
        // A number is accepted as it stands; only other text is looked up as a name. A negative
        // result of the lookup stands for an unknown name, and so does a property without
        // enumeration data.
        if (!TryStrToInt64(Value, v)) {
            v = p->Enum ? p->Enum->ValueOf(Value) : -1;
            if (v < 0) throw EConvertError("Invalid property value " + rest + "=\"" + Value + "\"");
        }
        p->Set(target, Variant(static_cast<long long>(v)));
        break;
    }
    case TdudPropKind::Float:
        p->Set(target, Variant(dudStrToFloat(Value)));
        break;
    case TdudPropKind::String:
    case TdudPropKind::Variant:
        p->Set(target, Variant(dudXMLToStr(Value)));
        break;
    // The object referred to may come later in the tree, so the name is only queued here and
    // resolved by FixupReferences. The queue holds a plain pointer to the target, which must stay
    // alive until then.
    case TdudPropKind::Class:
        // Only references are written as a name; an object the owner writes
        // itself (a picture) takes nothing from an attribute.
        if (p->IsReference && p->SetObject) Fixups.push_back(TdudFixupItem{target, p, Value});
        break;
    case TdudPropKind::Method:
        break;
    }
}

// Scans name="value" pairs. For Left="10" Top="5" the first pair has its equals sign at 4 and its
// quotes at 5 and 8, and the scan goes on at 9. A value ends at the next quote, so quotes inside
// it must be escaped. The scan stops at text without an equals sign, an empty name or a missing
// opening quote.
void TdudXMLSerializer::XMLToObj(const std::string& s, TObject* Obj) {
    size_t i = 0;
    const size_t n = s.size();
    for (;;) {
        while (i < n && s[i] == ' ')
            ++i;
        size_t eq = s.find('=', i);
        if (eq == std::string::npos) break;
        std::string name = TrimRight(s.substr(i, eq - i));
        if (name.empty()) break;
        size_t q1 = s.find('"', eq);
        if (q1 == std::string::npos) break;
        size_t q2 = s.find('"', q1 + 1);
        // Without a closing quote the rest of the text is the value; i then lies beyond n and the
        // loop ends below.
        if (q2 == std::string::npos) q2 = n;
        std::string value = s.substr(q1 + 1, q2 - q1 - 1);
        i = q2 + 1;
        // Each attribute is guarded on its own, so one bad value becomes an entry in Errors and
        // the attributes after it are still applied.
        try {
            SetProperty(Obj, name, value);
        } catch (const std::exception& e) {
            AddError(e.what());
        }
        if (i >= n) break;
    }
}

// Has to run after all objects that can be referred to exist. The owner's own objects are searched
// first, then the wider lookup by name. A name that neither finds leaves the property untouched
// and adds no error unless the lookup throws.
void TdudXMLSerializer::FixupReferences() {
    for (const TdudFixupItem& f : Fixups) {
        TComponent* found = nullptr;
        if (Owner) found = Owner->FindObject(f.Value);
        if (!found) {
            try {
                found = dudFindComponent(Owner, f.Value);
            } catch (const std::exception& e) {
                AddError(e.what());
            }
        }
        if (found) {
            try {
                f.PropInfo->SetObject(f.Obj, found);
            } catch (const std::exception& e) {
                AddError(e.what());
            }
        }
    }
    // The entries hold plain pointers to objects, so none may stay behind for a later call to
    // apply again.
    Fixups.clear();
}

// Appends to the caller's list and leaves this one as it is. FixupReferences empties the queue, so
// a copy has to be taken before it runs.
void TdudXMLSerializer::CopyFixupList(std::vector<TdudFixupItem>* FixList) const {
    if (!FixList) return;
    FixList->insert(FixList->end(), Fixups.begin(), Fixups.end());
}

// ---- Trees -----------------------------------------------------------------------------------------

void TdudXMLSerializer::WriteTree(TdudComponent* Obj, TdudXMLItem* Item, bool SaveChildren, bool IsRoot,
                                  bool Link) {
    TdudComponent* ancestor = nullptr;
    if (OnGetAncestor) ancestor = OnGetAncestor(Obj->Name());
    // The name "inherited" tells ReadTree to look for an existing object by name instead of
    // creating one, so no class name is kept in that case.
    Item->Name =
        (Obj->IsAncestor() && OnGetAncestor) ? std::string("inherited") : std::string(Obj->ClassName());
    std::string text = ObjToXML(Obj, std::string(), ancestor);
    // Only for an object compared with no ancestor and written with its own values; with
    // SaveAncestorOnly the text may describe the ancestor instead.
    if (!ancestor && !SaveAncestorOnly) text += UnnamedValuesOf(Obj);
    // ReadTree uses this name to find an existing object. The root goes without it because the
    // reader is handed its root object directly.
    if (!IsRoot && !IgnoreName) text = " Name=\"" + Obj->Name() + "\"" + text;
    Item->Text = TrimLeft(text);
    if (Link) Obj->SetSerializedItem(Item);
    if (HandleNestedProperties && dudIn(Obj->frComponentStyle(), csHandlesNestedProperties))
        Obj->WriteNestedProperties(Item, ancestor);
    // Walks a copy of the child list, so the loop does not depend on the list staying unchanged
    // while the children are written.
    if (SaveChildren)
        for (TdudComponent* child : std::vector<TdudComponent*>(Obj->Objects().List()))
            WriteTree(child, Item->Add(), SaveChildren, false, Link);
}

// Writes into the caller's element when one is given; otherwise it builds a document of its own
// and saves that to Stream. An Owner that is not yet set becomes Root and stays so for later
// calls, since references are named relative to it.
void TdudXMLSerializer::WriteRootComponent(TdudComponent* Root, bool SaveChildren, TdudXMLItem* XMLItem,
                                           bool Streaming) {
    (void)Streaming;
    if (!Owner) Owner = Root;
    std::unique_ptr<TdudXMLDocument> doc;
    TdudXMLItem* item = XMLItem;
    if (!item) {
        doc = std::make_unique<TdudXMLDocument>();
        doc->AutoIndent = true;
        item = doc->Root();
    }
    // Objects are linked to their elements only in the caller's tree. The local document is freed
    // on return and would leave them with dangling pointers.
    WriteTree(Root, item, SaveChildren, true, doc == nullptr);
    if (OnSaveCustomDataEvent) OnSaveCustomDataEvent(item->Root()->Add("DudCustomData"));
    if (doc && Stream) doc->SaveToStream(*Stream);
}

// Reads one element and its subtree. Without a Parent the element is applied to Root itself;
// otherwise an object is found by name or created. An element that cannot be matched to an object
// is left with its whole subtree. Objects are collected in Read, parents before children, so that
// the caller can finish loading them.
void TdudXMLSerializer::ReadTree(TdudXMLItem* Item, TdudComponent* Parent, TdudComponent* Root,
                                 std::vector<TdudComponent*>& Read) {
    if (SameText(Item->Name, "DudCustomData")) {
        if (OnGetCustomDataEvent) OnGetCustomDataEvent(Item);
        return;
    }
    const bool inherited = SameText(Item->Name, "inherited");
    const TdudClassInfo* cls = nullptr;
    if (!inherited) {
        // The check also covers the root element: although no object is created for it, an
        // unregistered class name ends the read with an error entry.
        cls = dudGetRegisteredClass(Item->Name);
        if (!cls) {
            AddError(dudResources().Get("xrCantFindClass") + " " + Item->Name);
            return;
        }
    }
    TdudComponent* obj = nullptr;
    if (!Parent) {
        obj = Root;
    } else {
        TdudComponent* found = nullptr;
        // An object that already bears the name is reused, so reading over a filled owner updates
        // it instead of adding a second one. Only report components and pages are accepted;
        // another kind of object with that name counts as not found.
        if (!IgnoreName && Owner) {
            std::string name = Item->Prop("Name");
            if (!name.empty()) found = dynamic_cast<TdudReportComponent*>(Owner->FindObject(name));
            if (!found && !name.empty()) found = dynamic_cast<TdudPage*>(Owner->FindObject(name));
        }
        if (inherited) {
            if (!found) return;
            // The parent has to be remembered first, because detaching the object on the next line
            // drops it.
            TdudComponent* parent = found->Parent();
            found->SetParent(nullptr);
            found->SetParent(parent);
            obj = found;
        } else if (found) {
            obj = found;
        } else {
            try {
                obj = dynamic_cast<TdudComponent*>(cls->Create(Parent));
            } catch (const std::exception& e) {
                AddError(e.what());
                return;
            }
            if (!obj) {
                AddError(dudResources().Get("xrCantFindClass") + " " + Item->Name);
                return;
            }
        }
    }
    // The flag stays set beyond this method. ReadRootComponent clears it once the whole tree is
    // read and the references are resolved.
    obj->SetIsLoading(true);
    XMLToObj(Item->Text, obj);
    Read.push_back(obj);
    for (int i = 0; i < Item->Count(); ++i) {
        // A component that handles nested properties gets the first look at each child element;
        // what it declines is read as an ordinary child object.
        TdudXMLItem* child = Item->Items(i);
        if (HandleNestedProperties && dudIn(obj->frComponentStyle(), csHandlesNestedProperties) &&
            obj->ReadNestedProperty(child))
            continue;
        ReadTree(child, obj, Root, Read);
    }
}

// Loads in three stages: the tree with its attributes, then the references, then the loaded
// notifications. This order lets DoLoaded rely on finished references. Without an element the
// document is read from Stream, which stays with the caller.
void TdudXMLSerializer::ReadRootComponent(TdudComponent* Root, TdudXMLItem* XMLItem) {
    if (!Owner) Owner = Root;
    std::unique_ptr<TdudXMLDocument> doc;
    TdudXMLItem* item = XMLItem;
    if (!item) {
        doc = std::make_unique<TdudXMLDocument>();
        doc->LoadFromStream(Stream, false);
        // Must be set before the tree is read, because SetProperty consults it for each memo text.
        OldFormat = doc->OldVersion;
        item = doc->Root();
    }
    auto* report = dynamic_cast<TdudReport*>(Owner);
    TdudXMLSerializer* saved = report ? report->XMLSerializer() : nullptr;
    // While this serializer is installed, dudReadCollection uses it for the report's collections,
    // and their references join the same queue. The previous one is restored on both the normal
    // and the failing path.
    if (report) report->SetXMLSerializer(this);
    std::vector<TdudComponent*> read;
    {
        // If reading throws, the objects read so far only lose their loading flag and get no
        // DoLoaded call, as their data is incomplete.
        platform::ScopeFail undo([&] {
            if (report) report->SetXMLSerializer(saved);
            for (TdudComponent* c : read)
                c->SetIsLoading(false);
        });
        ReadTree(item, nullptr, Root, read);
        FixupReferences();
    }
    if (report) report->SetXMLSerializer(saved);
    // Runs in reading order, so a parent is notified before its children, and the objects further
    // down still count as loading at that moment. Reports are left out of the notification.
    for (TdudComponent* c : read) {
        c->SetIsLoading(false);
        if (!dynamic_cast<TdudReport*>(c)) c->DoLoaded();
    }
}

// ---- One-object forms ----------------------------------------------------------------------------

std::string TdudXMLSerializer::WriteComponentStr(TdudComponent* c, TdudComponent* Ancestor) {
    // The attribute text starts with a blank when it is not empty, which separates it from the
    // class name. ReadComponentStr splits at that first blank.
    return std::string(c->ClassName()) + ObjToXML(c, std::string(), Ancestor);
}

void TdudXMLSerializer::WriteComponent(TdudComponent* c) {
    std::string text = "<" + WriteComponentStr(c) + "/>";
    if (Stream) Stream->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

// Creates an object under Root from a class name followed by attributes. Blank input gives a null
// pointer, and an unknown or abstract class raises EClassNotFound. Bad attribute values do not
// throw; they end up in Errors.
TdudComponent* TdudXMLSerializer::ReadComponentStr(TdudComponent* Root, const std::string& s,
                                                   bool DontFixup) {
    std::string text = Trim(s);
    if (text.empty()) return nullptr;
    size_t blank = text.find(' ');
    std::string className = text.substr(0, blank);
    const TdudClassInfo* cls = dudGetRegisteredClass(className);
    if (!cls || !cls->CanCreate()) throw EClassNotFound("Class " + className + " not found");
    if (!Owner) Owner = Root;
    auto* obj = dynamic_cast<TdudComponent*>(cls->Create(Root));
    if (!obj) throw EClassNotFound("Class " + className + " not found");
    obj->SetIsLoading(true);
    XMLToObj(blank == std::string::npos ? std::string() : text.substr(blank + 1), obj);
    // With DontFixup the queued references are dropped, not kept for later, so the new object's
    // reference properties are not set from the text.
    if (DontFixup)
        Fixups.clear();
    else
        FixupReferences();
    obj->SetIsLoading(false);
    if (!dynamic_cast<TdudReport*>(obj)) obj->DoLoaded();
    return obj;
}

TdudComponent* TdudXMLSerializer::ReadComponent(TdudComponent* Root) {
    if (!Stream) return nullptr;
    TdudXMLItem item;
    {
        // The reader buffers ahead and puts the stream back right behind the element when it is
        // destroyed. The inner scope makes that happen before the object is built, so a caller can
        // read several elements in a row.
        TdudXMLReader reader(*Stream);
        if (!reader.ReadRootItem(&item)) return nullptr;
    }
    // Only the element's name and attributes are used; children it may have are read from the
    // stream but create no objects.
    return ReadComponentStr(Root, item.Name + " " + item.Text, false);
}

// Applies attributes to an object that already exists and resolves its references at once. Neither
// the loading flag nor DoLoaded is involved. When Root is no report component, Owner may stay
// null.
void TdudXMLSerializer::ReadPersistentStr(TComponent* Root, TObject* Obj, const std::string& s) {
    if (!Owner) Owner = dynamic_cast<TdudComponent*>(Root);
    XMLToObj(s, Obj);
    FixupReferences();
}

// ---- Collections -------------------------------------------------------------------------------------

void dudWriteCollection(TCollection* Collection, TdudXMLItem* Item, const std::string& Name,
                        TdudComponent* Owner, TCollection* Ancestor) {
    TdudXMLItem* root = Item->Add(Name);
    TdudReport* report = Owner ? Owner->Report() : nullptr;
    TdudXMLSerializer own(nullptr);
    // During a report's save the running serializer is used, so its settings apply to the items
    // too; otherwise a local one with default settings does the work.
    TdudXMLSerializer* serializer = report && report->XMLSerializer() ? report->XMLSerializer() : &own;
    if (!serializer->Owner) serializer->Owner = Owner;
    auto* ancestorEngine = dynamic_cast<TdudCollection*>(Ancestor);
    for (int i = 0; i < Collection->Count(); ++i) {
        TCollectionItem* ci = Collection->Items(i);
        auto* engineItem = dynamic_cast<TdudCollectionItem*>(ci);
        TCollectionItem* ancItem = nullptr;
        // Items are paired with their ancestors by inherited name, not by position, so a reordered
        // or extended collection is still compared item by item. An item without a partner is
        // written in full.
        if (ancestorEngine && engineItem)
            ancItem = ancestorEngine->FindByName(engineItem->GetInheritedName());
        std::string text;
        // The name is what dudReadCollection needs to find the item again, so it is written even
        // when nothing else differs.
        if (ancItem) text = " InheritedName=\"" + dudStrToXML(engineItem->GetInheritedName()) + "\"";
        text += serializer->ObjToXML(ci, std::string(), ancItem);
        if (engineItem && engineItem->IsUniqueNameStored())
            text += " uin=\"" + IntToStr(engineItem->UniqueIndex()) + "\"";
        root->Add("item")->Text = TrimLeft(text);
    }
}

// Fills the collection from the children of Item. In an inherited report, items that carry an
// inherited name update the existing ones; the others are added as new.
void dudReadCollection(TCollection* Collection, TdudXMLItem* Item, TdudComponent* Owner) {
    TdudReport* report = Owner ? Owner->Report() : nullptr;
    TdudXMLSerializer own(nullptr);
    own.Owner = report ? report : Owner;
    TdudXMLSerializer* serializer = report && report->XMLSerializer() ? report->XMLSerializer() : &own;
    auto* engine = dynamic_cast<TdudCollection*>(Collection);
    const bool inherited = report && report->IsAncestor();
    // Inherited items must survive, since the elements may hold only their differences. In the
    // other cases the collection is rebuilt from the file alone.
    if (!(inherited && engine)) Collection->Clear();
    for (int i = 0; i < Item->Count(); ++i) {
        TdudXMLItem* child = Item->Items(i);
        std::string inheritedName = child->Prop("InheritedName");
        if (inherited && !inheritedName.empty()) {
            TdudCollectionItem* existing = engine ? engine->FindByName(inheritedName) : nullptr;
            // The ancestor no longer has this item, and the element may hold only differences, so
            // there is nothing to build a full item from.
            if (!existing) continue;
            serializer->XMLToObj(child->Text, existing);
            continue;
        }
        TCollectionItem* ci = Collection->Add();
        serializer->XMLToObj(child->Text, ci);
        auto* engineItem = dynamic_cast<TdudCollectionItem*>(ci);
        // The index is set after the attributes, and text that is no number keeps the index the
        // new item already has.
        if (engineItem && engineItem->IsUniqueNameStored() && child->PropExists("uin"))
            engineItem->SetUniqueIndex(StrToIntDef(child->Prop("uin"), engineItem->UniqueIndex()));
    }
    // References queued in the report's serializer wait for its own FixupReferences, when the rest
    // of the tree exists. The local one is about to go out of scope, so it has to resolve its
    // queue here.
    if (serializer == &own) own.FixupReferences();
}
