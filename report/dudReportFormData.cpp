// The report in a host's form data: its data sets, variables and styles
// as the collections "Datasets", "Variables" and "Style", its pages, bands
// and views as its children in the form, and keeping a parent template's
// name relative when the report is saved elsewhere.
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "framework/Filer.h"
#include "framework/Streams.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"
#include "report/detail/dudUnnamedValues.h"
#include "report/dudClass.h"
#include "report/dudXMLSerializer.h"

using report_detail::FreshValuesOf;
using report_detail::IsOrdinalKind;
using report_detail::LeftOutByRule;
using report_detail::ReadsBackLines;
using report_detail::ReadsBackOther;
using report_detail::UnnamedValues;

namespace {

// Form data written by 8-bit programs escapes the upper half of the
// character set: a character of code 1 followed by c stands for c + 128.
std::string DecodeFormText(const std::string& Text) {
    if (Text.find('\x01') == std::string::npos) return Text;
    const std::u16string in = Utf8ToUtf16(Text);
    std::u16string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        if (in[i] == 1 && i + 1 < in.size())
            out += static_cast<char16_t>(in[++i] + 128);
        else
            out += in[i];
    return Utf16ToUtf8(out);
}

bool IsBoolean(const TdudPropInfo& P) {
    return P.Kind == TdudPropKind::Enumeration && P.Enum == &dudBooleanInfo();
}

// One value of a property of a simple kind, in its form-data form.
void WriteScalar(TWriter& Writer, const TdudPropInfo& P, const Variant& V) {
    if (IsBoolean(P)) {
        Writer.WriteBoolean(V.AsInt64() != 0);
    } else if (P.Kind == TdudPropKind::Enumeration && P.Enum) {
        Writer.WriteIdent(P.Enum->NameOf(V.AsInt64()));
    } else if (P.Kind == TdudPropKind::Set && P.Enum) {
        std::vector<std::string> names;
        for (size_t i = 0; i < P.Enum->Names.size() && i < 64; ++i)
            if (V.AsInt64() & (int64_t(1) << i)) names.push_back(P.Enum->Names[i]);
        Writer.WriteSet(names);
    } else if (IsOrdinalKind(P.Kind)) {
        Writer.WriteInteger(V.AsInt64());
    } else if (P.Kind == TdudPropKind::Float) {
        Writer.WriteFloat(V.AsDouble());
    } else if (P.Kind == TdudPropKind::String) {
        Writer.WriteString(V.AsString());
    } else {
        Writer.WriteVariant(V);
    }
}

// Reads one value of a property of a simple kind into Obj; Fail raises.
void ReadScalar(TReader& Reader, const TdudPropInfo& P, TObject* Obj,
                const std::function<void(const std::string&)>& Fail) {
    if (IsBoolean(P)) {
        P.Set(Obj, Variant(static_cast<long long>(Reader.ReadBoolean())));
    } else if (P.Kind == TdudPropKind::Enumeration && P.Enum) {
        const std::string ident = Reader.ReadIdent();
        const int v = P.Enum->ValueOf(ident);
        if (v < 0) Fail("invalid property value " + ident);
        P.Set(Obj, Variant(static_cast<long long>(v)));
    } else if (P.Kind == TdudPropKind::Set && P.Enum) {
        int64_t bits = 0;
        for (const std::string& name : Reader.ReadSet()) {
            const int v = P.Enum->ValueOf(name);
            if (v < 0 || v >= 64) Fail("invalid property value " + name);
            bits |= int64_t(1) << v;
        }
        P.Set(Obj, Variant(static_cast<long long>(bits)));
    } else if (IsOrdinalKind(P.Kind)) {
        P.Set(Obj, Variant(static_cast<long long>(Reader.ReadInteger())));
    } else if (P.Kind == TdudPropKind::Float) {
        P.Set(Obj, Variant(Reader.ReadFloat()));
    } else if (P.Kind == TdudPropKind::String) {
        P.Set(Obj, Variant(Reader.ReadString()));
    } else {
        P.Set(Obj, Reader.ReadVariant());
    }
}

// The stored properties of an item, sub-objects under dotted names, in the
// platform's standard form of a collection item.
void WriteItemProperties(TWriter& Writer, TObject* Obj, const std::string& Prefix) {
    const TdudClassInfo* ci = dudClassInfoOf(Obj);
    if (!ci) return;
    for (const TdudPropInfo* p : ci->Properties()) {
        if (p->Kind == TdudPropKind::Method || !p->IsStored(Obj)) continue;
        const std::string name = Prefix + p->Name;
        if (p->Kind == TdudPropKind::Class) {
            TObject* sub = p->GetObject ? p->GetObject(Obj) : nullptr;
            if (p->IsReference) {
                auto* ref = dynamic_cast<TComponent*>(sub);
                if (!ref) continue;
                Writer.WriteStr(name);
                Writer.WriteIdent(ref->Name());
            } else if (auto* list = dynamic_cast<TStrings*>(sub)) {
                if (list->Count() == 0) continue;
                Writer.WriteStr(name + ".Text");
                Writer.WriteString(list->Text());
            } else if (sub && !p->WrittenByOwner) {
                WriteItemProperties(Writer, sub, name + ".");
            }
            continue;
        }
        if (p->ReadOnly()) continue;
        const Variant v = p->Get(Obj);
        if (IsOrdinalKind(p->Kind) && p->HasDefault && v.AsInt64() == p->Default) continue;
        Writer.WriteStr(name);
        WriteScalar(Writer, *p, v);
    }
}

// Finds the property of a dotted name, walking into sub-objects; Obj
// becomes the object that holds it.
const TdudPropInfo* FindItemProperty(TObject*& Obj, const std::string& Name, bool& ListText) {
    ListText = false;
    std::string rest = Name;
    for (;;) {
        const TdudClassInfo* ci = dudClassInfoOf(Obj);
        if (!ci) return nullptr;
        const size_t dot = rest.find('.');
        const TdudPropInfo* p = ci->FindProperty(rest.substr(0, dot));
        if (!p || dot == std::string::npos) return p;
        if (p->Kind != TdudPropKind::Class || p->IsReference || !p->GetObject) return nullptr;
        TObject* sub = p->GetObject(Obj);
        if (!sub) return nullptr;
        if (dynamic_cast<TStrings*>(sub)) {
            ListText = SameText(rest.substr(dot + 1), "Text");
            return ListText ? p : nullptr;
        }
        Obj = sub;
        rest.erase(0, dot + 1);
    }
}

// A string list with no lines, in the form the platform writes a list.
void WriteEmptyList(TFiler& Filer, const std::string& Name) {
    Filer.DefineProperty(
        Name + ".Strings", nullptr,
        [](TWriter& W) {
            W.WriteListBegin();
            W.WriteListEnd();
        },
        true);
}

[[noreturn]] void FormReadError(const TdudReport& Report, const std::string& Property,
                                const std::string& Reason) {
    throw EReadError("Error reading " +
                     (Report.Name().empty() ? std::string(Report.ClassName()) : Report.Name()) + "." +
                     Property + ": " + Reason);
}

} // namespace

// ---- Collections in form data ----------------------------------------------------------------

void TdudReport::WriteFormCollection(TWriter& Writer, TCollection& Collection) {
    if (IsWriting()) {
        // The engine's own writing: each item as the template's text of it.
        TdudXMLSerializer own(nullptr);
        own.Owner = this;
        TdudXMLSerializer& serializer = FXMLSerializer ? *FXMLSerializer : own;
        Writer.WriteListBegin();
        for (int i = 0; i < Collection.Count(); ++i) {
            Writer.WriteListBegin();
            Writer.WriteString(serializer.ObjToXML(Collection.Items(i)));
            Writer.WriteListEnd();
        }
        Writer.WriteListEnd();
        return;
    }
    Writer.WriteValue(vaCollection);
    for (int i = 0; i < Collection.Count(); ++i) {
        Writer.WriteListBegin();
        WriteItemProperties(Writer, Collection.Items(i), "");
        Writer.WriteListEnd();
    }
    Writer.WriteListEnd();
}

void TdudReport::ReadFormCollection(TReader& Reader, TCollection& Collection, const std::string& Property) {
    const auto fail = [&](const std::string& Reason) { FormReadError(*this, Property, Reason); };
    if (Reader.NextValue() == vaList) {
        // The engine's own form: one text per item.
        Reader.ReadListBegin();
        Collection.Clear();
        while (!Reader.EndOfList()) {
            Reader.ReadListBegin();
            const std::string text = Reader.ReadString();
            Reader.ReadListEnd();
            TCollectionItem* item = Collection.Add();
            if (FXMLSerializer) {
                FXMLSerializer->XMLToObj(text, item);
            } else {
                TdudXMLSerializer own(nullptr);
                own.Owner = this;
                own.ReadPersistentStr(this, item, text);
            }
        }
        Reader.ReadListEnd();
        return;
    }
    if (Reader.ReadValue() != vaCollection) fail("a collection was expected");
    Collection.Clear();
    while (!Reader.EndOfList()) {
        if (Reader.NextValue() == vaInt8 || Reader.NextValue() == vaInt16 || Reader.NextValue() == vaInt32)
            Reader.ReadInteger(); // the item's order
        TCollectionItem* item = Collection.Add();
        Reader.ReadListBegin();
        while (!Reader.EndOfList()) {
            const std::string name = Reader.ReadStr();
            TObject* holder = item;
            bool listText = false;
            const TdudPropInfo* p = FindItemProperty(holder, name, listText);
            if (!p) fail("property " + name + " does not exist");
            if (listText) {
                static_cast<TStrings*>(p->GetObject(holder))->SetText(Reader.ReadString());
            } else if (p->Kind == TdudPropKind::Class) {
                if (!p->IsReference) fail("property " + name + " does not hold a value");
                if (Reader.NextValue() == vaNil) {
                    Reader.ReadValue();
                    continue;
                }
                FFormReferences.push_back({&Collection, item->Index(), p->Name, Reader.ReadIdent()});
            } else if (p->ReadOnly()) {
                fail("property " + name + " is read-only");
            } else {
                ReadScalar(Reader, *p, holder, fail);
            }
        }
        Reader.ReadListEnd();
    }
    Reader.ReadListEnd();
    // Texts of 8-bit form data come escaped.
    for (int i = 0; i < Collection.Count(); ++i) {
        TCollectionItem* item = Collection.Items(i);
        const TdudClassInfo* ci = dudClassInfoOf(item);
        if (!ci) continue;
        for (const TdudPropInfo* p : ci->Properties()) {
            if (p->ReadOnly() || (p->Kind != TdudPropKind::String && p->Kind != TdudPropKind::Variant))
                continue;
            const Variant v = p->Get(item);
            if (p->Kind == TdudPropKind::Variant && v.VType() != varUString && v.VType() != varOleStr)
                continue;
            const std::string text = v.AsString();
            const std::string decoded = DecodeFormText(text);
            if (decoded != text) p->Set(item, Variant(decoded));
        }
    }
}

void TdudReport::DefinePublished(TFiler& Filer) {
    // The report's own values; its pages and their objects follow as its
    // children (GetChildren).
    const bool writing = dynamic_cast<TWriter*>(&Filer) != nullptr;
    const TdudClassInfo* ci = dudClassInfoOf(this);
    if (!ci) return;
    for (const TdudPropInfo* p : ci->Properties()) {
        // Reading takes every property the class can store: whether one is
        // stored may depend on values read before it.
        if (p->Kind == TdudPropKind::Method || SameText(p->Name, "Name") || (writing && !p->IsStored(this)))
            continue;
        const std::string name = p->Name;
        const auto fail = [this, name](const std::string& Reason) { FormReadError(*this, name, Reason); };
        if (p->Kind == TdudPropKind::Class) {
            TObject* sub = p->GetObject ? p->GetObject(this) : nullptr;
            if (p->IsReference) {
                if (p->SetObject)
                    Filer.DefineReference(
                        name, dynamic_cast<TComponent*>(sub), [](TComponent*) { return true; },
                        [this, p](TComponent* c) { p->SetObject(this, c); });
            } else if (auto* list = dynamic_cast<TStrings*>(sub)) {
                // An emptied script is written as such (the reader keeps
                // the lines a new report holds otherwise); the empty one of
                // a report kept out of the form is left out for them.
                if (writing && !(IsWriting() && !StoreInDFM) &&
                    ReadsBackLines(*list, FreshValuesOf(ci), name))
                    WriteEmptyList(Filer, name);
                else
                    Filer.DefineStrings(name, *list);
            } else if (sub && !p->WrittenByOwner) {
                // An option object goes as the template's text of it.
                std::string text;
                if (writing) {
                    TdudXMLSerializer serializer(nullptr);
                    serializer.Owner = this;
                    text = serializer.ObjToXML(sub) + UnnamedValues(sub, FreshValuesOf(ci), name + ".", "");
                }
                Filer.DefineProperty(
                    name,
                    [this, sub](TReader& R) {
                        TdudXMLSerializer serializer(nullptr);
                        serializer.Owner = this;
                        serializer.XMLToObj(R.ReadString(), sub);
                    },
                    [text](TWriter& W) { W.WriteString(text); }, !text.empty());
            }
            continue;
        }
        if (p->ReadOnly()) continue;
        const Variant v = p->Get(this);
        const bool has = p->Kind == TdudPropKind::Variant || !LeftOutByRule(*p, v) ||
                         ReadsBackOther(*p, v, FreshValuesOf(ci), name);
        Filer.DefineProperty(
            name, [this, p, fail](TReader& R) { ReadScalar(R, *p, this, fail); },
            [p, v](TWriter& W) { WriteScalar(W, *p, v); }, has);
    }
}

void TdudReport::DefineProperties(TFiler& Filer) {
    // Kept out of the form with the script when the report says so.
    const bool store = !(IsWriting() && !StoreInDFM);
    const struct {
        const char* Name;
        TCollection* Collection;
    } collections[] = {
        {"Datasets", FDataSets.get()}, {"Variables", FVariables.get()}, {"Style", FStyles.get()}};
    for (const auto& c : collections) {
        TCollection* collection = c.Collection;
        const std::string name = c.Name;
        Filer.DefineProperty(
            name, [this, collection, name](TReader& R) { ReadFormCollection(R, *collection, name); },
            [this, collection](TWriter& W) { WriteFormCollection(W, *collection); }, store);
    }
}

void TdudReport::Loaded() {
    TdudComponent::Loaded();
    // References of the report's objects: to other objects of the report
    // or to components of the form, by the names the template gives them.
    std::vector<TdudFormFixup> fixups;
    fixups.swap(FFormFixups);
    // A form that failed while it was applied took back the objects it
    // made: their references go with them.
    const std::vector<TdudComponent*>& all = AllObjects();
    const std::set<TdudComponent*> present(all.begin(), all.end());
    for (const TdudFormFixup& f : fixups) {
        if (!present.count(f.Holder)) continue;
        TComponent* found = FindObject(f.Target);
        if (!found) found = dudFindComponent(this, f.Target);
        if (!found) FormReadError(*this, f.Context, "component " + f.Target + " not found");
        f.Prop->SetObject(f.Obj, found);
    }
    // References of collection items read from form data: to the
    // components of the form, found now that all of them are there.
    std::vector<TdudFormReference> pending;
    pending.swap(FFormReferences);
    for (const TdudFormReference& r : pending) {
        if (r.Index < 0 || r.Index >= r.Collection->Count()) continue;
        TCollectionItem* item = r.Collection->Items(r.Index);
        const TdudClassInfo* ci = dudClassInfoOf(item);
        const TdudPropInfo* p = ci ? ci->FindProperty(r.Property) : nullptr;
        if (!p || !p->SetObject) continue;
        TComponent* found = Owner() ? Owner()->FindComponent(r.Target) : nullptr;
        if (!found) found = FindDataSet(nullptr, r.Target);
        if (!found) FormReadError(*this, r.Property, "component " + r.Target + " not found");
        p->SetObject(item, found);
    }
}

// ---- The report's objects in form data ---------------------------------------------------------

namespace {

// The name of a report object for messages.
std::string ObjectText(const TdudComponent& C) {
    return C.Name().empty() ? std::string(C.ClassName()) : C.Name();
}

[[noreturn]] void ObjectReadError(const TdudComponent& C, const std::string& Property,
                                  const std::string& Reason) {
    const TdudReport* report = C.Report();
    const std::string where =
        report && report != &C
            ? (report->Name().empty() ? std::string(report->ClassName()) : report->Name()) + "."
            : std::string();
    throw EReadError("Error reading " + where + ObjectText(C) + "." + Property + ": " + Reason);
}

} // namespace

void TdudComponent::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
    (void)Root;
    if (auto* r = dynamic_cast<TdudReport*>(this))
        if (!r->StoreInDFM) return;
    for (TdudComponent* c : std::vector<TdudComponent*>(FObjects.List()))
        Proc(c);
}

TComponent* TdudComponent::FindChild(const std::string& AName) const {
    // The classes of the stored children are looked up next.
    dudInitializeReportEngine();
    if (AName.empty()) return nullptr;
    // Names are unique in the whole report, as the template reader finds
    // them: an object of that name is read into where it stands.
    auto* self = const_cast<TdudComponent*>(this);
    return self->TopParent()->FindObject(AName);
}

// An object outside a report (a data set of the host's data module)
// keeps its values as a report's object does: a report that names the
// data set by its UserName finds it by that name after the module is read.
void TdudComponent::DefinePublished(TFiler& Filer) {
    const TdudClassInfo* ci = dudClassInfoOf(this);
    if (!ci) return;
    const bool writing = dynamic_cast<TWriter*>(&Filer) != nullptr;
    // As the template serializer sees it: some stored rules ask whether
    // the object is being written.
    const bool wasWriting = IsWriting();
    if (writing) SetIsWriting(true);
    platform::ScopeExit restore([&] {
        if (writing) SetIsWriting(wasWriting);
    });
    for (const TdudPropInfo* p : ci->Properties()) {
        // Reading takes every property the class can store: whether one is
        // stored may depend on values read before it.
        if (p->Kind == TdudPropKind::Method || SameText(p->Name, "Name") || (writing && !p->IsStored(this)))
            continue;
        const std::string name = p->Name;
        if (p->Kind == TdudPropKind::Class) {
            if (p->WrittenByOwner || !p->GetObject) continue;
            TObject* sub = p->GetObject(this);
            if (p->IsReference) {
                if (!p->SetObject) continue;
                // By the name the template gives it: an object of the
                // report, or a component of the form (or of another one).
                auto* ref = dynamic_cast<TComponent*>(sub);
                std::string target;
                if (writing && ref) {
                    TComponent* report = Report();
                    target = dudGetFullName(report ? report : Owner(), ref);
                    if (target.empty())
                        throw EWriteError(
                            "Error writing " + ObjectText(*this) + "." + name + ": " +
                            (ref->Name().empty() ? std::string("a ") + ref->ClassName() : ref->Name()) +
                            " cannot be found again by name");
                }
                Filer.DefineProperty(
                    name,
                    [this, p, name](TReader& R) {
                        if (R.NextValue() == vaNil) {
                            R.ReadValue();
                            p->SetObject(this, nullptr);
                            return;
                        }
                        const std::string stored = R.ReadIdent();
                        if (TdudReport* report = Report()) {
                            report->FFormFixups.push_back(
                                {this, this, p, stored, ObjectText(*this) + "." + name});
                            return;
                        }
                        TComponent* found = dudFindComponent(Owner(), stored);
                        if (!found) ObjectReadError(*this, name, "component " + stored + " not found");
                        p->SetObject(this, found);
                    },
                    [target](TWriter& W) { W.WriteIdent(target); }, ref != nullptr);
            } else if (auto* list = dynamic_cast<TStrings*>(sub)) {
                if (writing && ReadsBackLines(*list, FreshValuesOf(ci), name))
                    WriteEmptyList(Filer, name);
                else
                    Filer.DefineStrings(name, *list);
            } else if (sub) {
                // A sub-object (font, frame, fill, format) as the template's
                // text of it.
                std::string text;
                if (writing) {
                    TdudXMLSerializer serializer(nullptr);
                    serializer.Owner = Report();
                    text = TrimLeft(serializer.ObjToXML(sub) +
                                    UnnamedValues(sub, FreshValuesOf(ci), name + ".", ""));
                }
                Filer.DefineProperty(
                    name,
                    [this, sub, name](TReader& R) {
                        TdudXMLSerializer serializer(nullptr);
                        serializer.Owner = Report();
                        serializer.XMLToObj(R.ReadString(), sub);
                        if (serializer.Errors.Count() > 0)
                            ObjectReadError(*this, name, serializer.Errors.Strings(0));
                        TdudReport* report = Report();
                        for (const TdudFixupItem& f : serializer.Fixups) {
                            const std::string context =
                                ObjectText(*this) + "." + name + "." + f.PropInfo->Name;
                            if (report) {
                                report->FFormFixups.push_back({this, f.Obj, f.PropInfo, f.Value, context});
                                continue;
                            }
                            TComponent* found = dudFindComponent(Owner(), f.Value);
                            if (!found) ObjectReadError(*this, name, "component " + f.Value + " not found");
                            f.PropInfo->SetObject(f.Obj, found);
                        }
                    },
                    [text](TWriter& W) { W.WriteString(text); }, !text.empty());
            }
            continue;
        }
        if (p->ReadOnly()) continue;
        const auto fail = [this, name](const std::string& Reason) { ObjectReadError(*this, name, Reason); };
        bool has = false;
        Variant v;
        if (writing) {
            v = p->Get(this);
            has = !LeftOutByRule(*p, v) || ReadsBackOther(*p, v, FreshValuesOf(ci), name);
        }
        Filer.DefineProperty(
            name, [this, p, fail](TReader& R) { ReadScalar(R, *p, this, fail); },
            [p, v](TWriter& W) { WriteScalar(W, *p, v); }, has);
    }
}

void TdudComponent::DefineProperties(TFiler& Filer) {
    const bool writing = dynamic_cast<TWriter*>(&Filer) != nullptr;
    if (writing && !Report()) return;
    if (auto* memo = dynamic_cast<TdudCustomMemoView*>(this)) {
        Filer.DefineProperty(
            "Text", [memo](TReader& R) { memo->SetText(R.ReadString()); },
            [memo](TWriter& W) { W.WriteString(memo->Text()); }, writing && !memo->Text().empty());
        // More than one format, and highlights, as collections (a single
        // format is the DisplayFormat).
        const struct {
            const char* Name;
            TCollection* Collection;
        } collections[] = {{"Formats", &memo->Formats()}, {"Highlights", &memo->Highlights()}};
        for (const auto& c : collections) {
            TCollection* collection = c.Collection;
            const std::string name = c.Name;
            Filer.DefineProperty(
                name,
                [this, collection, name](TReader& R) {
                    TdudReport* report = Report();
                    if (!report) ObjectReadError(*this, name, "the object is not part of a report");
                    report->ReadFormCollection(R, *collection, ObjectText(*this) + "." + name);
                },
                [this, collection](TWriter& W) { Report()->WriteFormCollection(W, *collection); },
                writing && Report() && collection->Count() > 1);
        }
    }
    // Values a class keeps in a form of its own (a picture's image, a data
    // component's place on the data page).
    std::vector<TdudExtraValue> extra;
    if (writing) WriteExtraProperties(extra);
    const std::string bytes = extra.empty() ? std::string() : dudWriteExtraValues(extra);
    Filer.DefineBinaryProperty(
        "PropData",
        [this](TStream& S) {
            std::vector<TdudExtraValue> values;
            try {
                values = dudReadExtraValues(S.ReadRemaining());
            } catch (const Exception& e) {
                ObjectReadError(*this, "PropData", e.Message());
            }
            for (const TdudExtraValue& e : values)
                ReadExtraProperty(e.Name, e.Value);
        },
        [bytes](TStream& S) { S.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size())); },
        !bytes.empty());
}

// ---- A parent template's name ------------------------------------------------------------------

void TdudReport::FixUpParentReport() {
    if (!FParentReportObject || FParentReport.size() <= 2) return;
    // Only a relative name: not a drive or network path, nor an absolute one.
    if (FParentReport[1] == ':' || FParentReport[1] == '\\' || FParentReport[0] == '\\' ||
        FParentReport[0] == '/')
        return;
    if (FileExists(GetApplicationFolder() + FParentReport)) return;
    std::error_code ec;
    const std::filesystem::path parent =
        std::filesystem::weakly_canonical(std::filesystem::absolute(FParentReportObject->FileName, ec), ec);
    if (ec || parent.empty()) return;
    const std::filesystem::path folder =
        std::filesystem::weakly_canonical(std::filesystem::absolute(ExtractFilePath(FileName), ec), ec);
    if (ec) return;
    const std::filesystem::path rel = std::filesystem::relative(parent, folder, ec);
    if (!ec && !rel.empty()) FParentReport = rel.string();
}
