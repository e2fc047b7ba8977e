// The report engine's library module for scripts: its constants,
// enumerations and sets, the report classes with their ancestors and the
// members that are not published, the global variables object and the
// date functions. Every call arrives at one of three dispatch routines.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

#include "framework/DateTime.h"
#include "framework/NumberFormat.h"
#include "framework/Reflection.h"
#include "framework/Streams.h"
#include "framework/Text.h"
#include "gui/Images.h"
#include "report/dudDataSets.h"
#include "report/dudDialogPage.h"
#include "report/dudEngine.h"
#include "report/dudTypInfo.h"
#include "report/dudVariables.h"
#include "report/dudWideStrings.h"
#include "script/sx_iclassesrtti.h"
#include "script/sx_igraphicsrtti.h"

namespace {

// ---- Classes the report's own registry lacks -------------------------------------------------

TdudPropInfo Prop(const std::string& Name, TdudPropKind Kind, std::function<Variant(const TObject*)> Get,
                  std::function<void(TObject*, const Variant&)> Set = nullptr) {
    // Builds a descriptor from its four parts. A caller that leaves out Set gets an empty function
    // there, which marks the property as read-only; the Enum member is left for the caller to fill
    // in when the kind is Enumeration.
    TdudPropInfo p;
    p.Name = Name;
    p.Kind = Kind;
    p.Get = std::move(Get);
    p.Set = std::move(Set);
    return p;
}

// Yields null both for a null object and for an object that is no TdudEngine, so the getters below
// need a single test to cover the two cases.
const TdudEngine* EngineOf(const TObject* O) {
    return dynamic_cast<const TdudEngine*>(O);
}

// The engine's published properties.
const TdudClassInfo* CustomEngineInfo() {
    // The function-local static runs the lambda on the first call alone, and later calls return
    // the same pointer. The description itself is static too, so its address stays valid after the
    // lambda has returned; class infos are compared and linked by that address.
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudCustomEngine", nullptr);
        // Turns a function on an engine into a getter on a plain object. The cast drops const
        // because the functions take a modifiable engine, although they just read from it. For an
        // object that is no engine the getter answers 0 and f is not called.
        auto num = [](auto f) {
            return [f](const TObject* o) {
                return EngineOf(o) ? f(const_cast<TdudEngine*>(EngineOf(o))) : Variant(0);
            };
        };
        // CurColumn, CurX and CurY are the three properties here with a setter, so a script can
        // move the output position. Their setters do nothing when the object is no engine,
        // matching the getters, which answer 0 then.
        self.AddProperty(Prop("CurColumn", TdudPropKind::Integer,
                              num([](TdudEngine* e) { return Variant(e->CurColumn()); }),
                              [](TObject* o, const Variant& v) {
                                  if (auto* e = dynamic_cast<TdudEngine*>(o)) e->SetCurColumn(v.AsInteger());
                              }));
        // No setter is passed, so a script can read this value but not assign it. The same holds
        // for the run's state further down, such as FinalPass and TotalPages.
        self.AddProperty(Prop("CurVColumn", TdudPropKind::Integer,
                              num([](TdudEngine* e) { return Variant(e->CurVColumn()); })));
        self.AddProperty(Prop("CurX", TdudPropKind::Float,
                              num([](TdudEngine* e) { return Variant(e->CurX()); }),
                              [](TObject* o, const Variant& v) {
                                  if (auto* e = dynamic_cast<TdudEngine*>(o)) e->SetCurX(v.AsDouble());
                              }));
        self.AddProperty(Prop("CurY", TdudPropKind::Float,
                              num([](TdudEngine* e) { return Variant(e->CurY()); }),
                              [](TObject* o, const Variant& v) {
                                  if (auto* e = dynamic_cast<TdudEngine*>(o)) e->SetCurY(v.AsDouble());
                              }));
        self.AddProperty(Prop("DoublePass", TdudPropKind::Enumeration,
                              num([](TdudEngine* e) { return Variant(e->DoublePass()); })));
        self.AddProperty(Prop("FinalPass", TdudPropKind::Enumeration,
                              num([](TdudEngine* e) { return Variant(e->FinalPass); })));
        self.AddProperty(Prop("PageHeight", TdudPropKind::Float,
                              num([](TdudEngine* e) { return Variant(e->PageHeight()); })));
        self.AddProperty(Prop("PageWidth", TdudPropKind::Float,
                              num([](TdudEngine* e) { return Variant(e->PageWidth()); })));
        // Declared as a Float, but the getter hands out a date variant, so a script can format the
        // value as a date or calculate with it as a number of days. StartTime works the same way.
        self.AddProperty(Prop("StartDate", TdudPropKind::Float,
                              num([](TdudEngine* e) { return VarFromDateTime(e->StartDate); })));
        self.AddProperty(Prop("StartTime", TdudPropKind::Float,
                              num([](TdudEngine* e) { return VarFromDateTime(e->StartTime); })));
        self.AddProperty(Prop("TotalPages", TdudPropKind::Integer,
                              num([](TdudEngine* e) { return Variant(e->TotalPages); })));
        self.AddProperty(Prop("SecondScriptCall", TdudPropKind::Enumeration,
                              num([](TdudEngine* e) { return Variant(e->SecondScriptCall); })));
        // Gives the enumeration properties their value names in one sweep, here DoublePass,
        // FinalPass and SecondScriptCall. The loop takes each of them for a boolean, so an
        // enumeration of another type added above would need to be exempted.
        for (const TdudPropInfo* p : self.Properties())
            if (p->Kind == TdudPropKind::Enumeration) const_cast<TdudPropInfo*>(p)->Enum = &dudBooleanInfo();
        // Done last, when the properties are complete. Declaring the class lets ScriptClassNamed
        // find it by name through the report's registry.
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}

const TdudClassInfo* EngineInfo() {
    static const TdudClassInfo* info = [] {
        // The ancestor is an argument, so CustomEngineInfo runs first and its class is declared
        // before this one, whichever of the two functions is called first.
        static TdudClassInfo self("TdudEngine", CustomEngineInfo());
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}

const TdudClassInfo* PostProcessorInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudPostProcessor", nullptr);
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}

// Classes scripts reach through the report's Outline and the engine's
// prepared pages; they carry no published properties of their own.
const TdudClassInfo* PlainInfo(const char* Name, const TdudClassInfo* Parent) {
    // Each call makes and declares another description, so a caller has to keep the result in a
    // static, as the small functions below do. Calling it twice for one name would leave two
    // descriptions of the same class.
    auto* self = new TdudClassInfo(Name, Parent); // lives as long as the process, like every class info
    dudDeclareClass(self);
    return self;
}

const TdudClassInfo* CustomOutlineInfo() {
    static const TdudClassInfo* info = PlainInfo("TdudCustomOutline", nullptr);
    return info;
}
const TdudClassInfo* OutlineInfo() {
    // Evaluating the parent argument declares TdudCustomOutline before TdudOutline, so asking for
    // the derived class is enough to get both. PreviewPagesInfo relies on the same effect.
    static const TdudClassInfo* info = PlainInfo("TdudOutline", CustomOutlineInfo());
    return info;
}
const TdudClassInfo* CustomPreviewPagesInfo() {
    static const TdudClassInfo* info = PlainInfo("TdudCustomPreviewPages", nullptr);
    return info;
}
const TdudClassInfo* PreviewPagesInfo() {
    static const TdudClassInfo* info = PlainInfo("TdudPreviewPages", CustomPreviewPagesInfo());
    return info;
}

const TdudClassInfo* StylesInfo() {
    static const TdudClassInfo* info = PlainInfo("TdudStyles", nullptr);
    return info;
}
const TdudClassInfo* VariablesInfo() {
    static const TdudClassInfo* info = PlainInfo("TdudVariables", nullptr);
    return info;
}
const TdudClassInfo* ArrayInfo() {
    static const TdudClassInfo* info = PlainInfo("TdudArray", nullptr);
    return info;
}

const TdudClassInfo* WideStringsInfo() {
    static const TdudClassInfo* info = [] {
        // Unlike its neighbours this description is not passed to dudDeclareClass, so a search by
        // name is not how it is reached: ScriptClassNamed has a branch of its own for
        // TWideStrings. The factory ignores the owner it is given, because a wide string list
        // belongs to whoever made it.
        static TdudClassInfo self("TWideStrings", nullptr,
                                  [](TComponent*) -> TObject* { return new TdudWideStrings(); });
        return &self;
    }();
    return info;
}

// PNG and JPEG pictures a script makes, loads, saves and draws: graphics of
// the graphics module, whose TGraphic members and canvas serve them.
template <class T> TsxClassRef PictureClass(const char* Name) {
    // Each picture type T is a separate instance of the template with its own static, so the two
    // classes don't share a description. Name is read on the first call for a type; a different
    // name later would have no effect.
    static const framework::ClassInfo* info = [Name] {
        // The new object is converted to TObject before it becomes an untyped pointer. Instances
        // come back as TObject through sxInstanceObject, and with several base classes the address
        // of that part can differ from the address of the whole object.
        static const framework::ClassInfo self(
            Name, sxTGraphicClass(), [] { return static_cast<void*>(static_cast<TObject*>(new T())); });
        framework::RegisterClass(&self);
        return &self;
    }();
    return info;
}

// ---- The preview -----------------------------------------------------------------------------
// A preview is a component that shows itself in a window it owns: its
// outermost windowed control (the one whose parent is not another of its
// own controls). The control members scripts know (Left, Width, Visible,
// Align, OnClick, ...) act on that window; Name and Tag on the preview.

TdudCustomPreviewHost* PreviewOf(void* P) {
    // Both an instance that is null and one of another class fail the cast and raise here, so the
    // callers can use the result without a test.
    auto* h = dynamic_cast<TdudCustomPreviewHost*>(sxInstanceObject(P));
    if (!h) throw EInvalidPointer("Invalid object reference");
    return h;
}

TWinControl* WindowOf(void* P) {
    TdudCustomPreviewHost* h = PreviewOf(P);
    // Takes the first windowed control that has no parent or whose parent belongs to another
    // owner. If the preview owns a panel placed on a host's form and a button placed on that
    // panel, the button is passed over, since its parent's owner is the preview, and the panel is
    // the window.
    for (int i = 0; i < h->ComponentCount(); ++i)
        if (auto* w = dynamic_cast<TWinControl*>(h->Components(i));
            w && (!w->Parent() || w->Parent()->Owner() != h))
            return w;
    // Reached when the preview owns no windowed control that qualifies. The error names the
    // preview, and the forwarded property accessors pass it on to the script.
    throw EInvalidOperation("The preview " + h->Name() + " has no window");
}

TsxClassRef CustomPreviewClass() {
    static const framework::ClassInfo* info = [] {
        // The choice of ancestor is made on the first call and kept for the process. With
        // TCustomControl registered by then the preview offers the control members; otherwise it
        // falls back to the component class and offers the component's properties.
        const framework::ClassInfo* control = framework::FindClassInfo("TCustomControl");
        static framework::ClassInfo self("TdudCustomPreview", control ? control : sxTComponentClass());
        const framework::ClassInfo* component = sxTComponentClass();
        for (const framework::PropertyInfo* p : self.Parent()->Properties()) {
            // The component's own properties stay with the preview.
            const bool own = component->FindProperty(p->Name) != nullptr;
            // Works on a copy, because the accessors of the original expect the instance to be the
            // control itself. Here the instance is the preview, so each accessor has to be wrapped
            // in one that first finds the right object; the ancestor's own entry stays untouched.
            framework::PropertyInfo q = *p;
            if (own) {
                const framework::PropertyInfo* c = component->FindProperty(p->Name);
                // Starts again from the component's version of the property. Its accessors are
                // written for a component, and that is what the preview is; the control's version
                // could expect a control behind the pointer.
                q = *c;
                auto preview = [](void* i) {
                    return static_cast<void*>(static_cast<TObject*>(PreviewOf(i)));
                };
                // An accessor that is missing in the original stays missing: the empty function
                // keeps a property write-only or read-only as it was. The wrapped function is
                // captured by value, so it does not depend on the loop variable or on c.
                q.Get = c->Get ? [g = c->Get, preview](void* i) { return g(preview(i)); } : decltype(q.Get)();
                q.Set = c->Set ? [s = c->Set, preview](void* i, const Variant& v) { s(preview(i), v); }
                               : decltype(q.Set)();
            } else {
                // The window is looked up at every access and not once at registration, because
                // this description serves all previews and a preview's window can change. A
                // preview without a window raises at that moment.
                auto window = [](void* i) { return static_cast<void*>(static_cast<TObject*>(WindowOf(i))); };
                if (p->Get) q.Get = [g = p->Get, window](void* i) { return g(window(i)); };
                if (p->Set) q.Set = [s = p->Set, window](void* i, const Variant& v) { s(window(i), v); };
                // Events need the same detour as values: the handler is attached to the window,
                // which is the object that raises the event. The handler is moved on, since it is
                // used once.
                if (p->SetEvent)
                    q.SetEvent = [e = p->SetEvent, window](void* i, framework::EventHandler h) {
                        e(window(i), std::move(h));
                    };
            }
            self.AddProperty(std::move(q));
        }
        // Registered after the loop, so a search by name finds the class with its properties in
        // place.
        framework::RegisterClass(&self);
        return &self;
    }();
    return info;
}

TsxClassRef ScriptClassNamed(const std::string& Name) {
    // Answers null when there is no TCustomControl, and TFunctions then leaves the class out and
    // also omits the report's Preview property. The test comes before CustomPreviewClass, so this
    // path does not cause the fallback to the component class.
    if (Name == "TdudCustomPreview")
        return framework::FindClassInfo("TCustomControl") ? CustomPreviewClass() : nullptr;
    if (Name == "TWideStrings") return WideStringsInfo()->ScriptClass();
    if (Name == "TJPEGImage") return PictureClass<TJPEGImage>("TJPEGImage");
    if (Name == "TPngImage") return PictureClass<TPngImage>("TPngImage");
    // The remaining names come from the report's own registry. An unknown name gives null, which
    // the registration loop takes as a sign to pass over the class.
    const TdudClassInfo* ci = dudFindClassInfo(Name);
    return ci ? ci->ScriptClass() : nullptr;
}

Variant ObjResult(TObject* O, TsxClassRef Fallback = nullptr) {
    // A missing object becomes 0, the value scripts see as no object. Callers can therefore pass
    // on the result of a search without testing it first.
    if (!O) return Variant(0);
    // The class comes from the object itself and not from the declared return type. A FindObject
    // that finds a memo hands the script a memo with its members, although the function is
    // declared to return a TdudComponent.
    const TdudClassInfo* ci = dudClassInfoOf(O);
    TsxClassRef cls = ci ? ci->ScriptClass() : Fallback ? Fallback : sxTObjectClass();
    return sxObjectToHandle(O, cls);
}

// The object a script's constructor made, behind the handle the script
// reserved for it (or a handle of its own when the constructor was called
// on an object): the script's Free frees it, and so does the end of its
// script when the script does not.
Variant Constructed(TsxMethodHelper* C, TObject* O, TsxClassRef Class) {
    namespace handles = framework::handles;
    // Two cases meet here. A constructor called on a class has a reserved handle that is valid but
    // resolves to no object yet, so the new object is bound to it. Called on an existing object,
    // the handle already resolves, and binding would push that object out, so a new handle is
    // added instead.
    const handles::Handle h = handles::Of(C->ParentValue);
    if (h != handles::Handle::None && handles::IsValid(h) && !handles::Resolve(h)) {
        // Hold::Owned passes the new object to the handle. From here on nothing in this module may
        // delete it.
        handles::Bind(h, static_cast<void*>(O), handles::Hold::Owned);
        return handles::ToVariant(h);
    }
    return handles::ToVariant(handles::Add(static_cast<void*>(O), Class, handles::Hold::Owned));
}

// An object a script hands a member: nullptr for none, refused unless it
// is a TObject (sxObjectArg).
TObject* ObjArg(const Variant& V) {
    return sxObjectArg(V);
}

// The same as a T: nullptr for none, "Invalid class typecast" for an object
// of another kind.
template <class T> T* ObjArgAs(const Variant& V) {
    TObject* o = sxObjectArg(V);
    // None is tested before the cast, because a failed cast also gives null. Without this test a
    // member that accepts no object would report a wrong class instead.
    if (!o) return nullptr;
    auto* t = dynamic_cast<T*>(o);
    if (!t) throw EInvalidCast(SInvalidCast);
    return t;
}

// ---- Wide string lists -----------------------------------------------------------------------
// A TWideStrings of a script is a wide string list it made or was given, or
// a memo's lines, which the memo keeps in a list of its own kind: every
// member acts on the list it is given, by that list's own rules (the
// memo's lines raise on an index out of range and shift on Insert). IndexOf
// compares case and all, and text and files take the wide list's forms,
// whatever the list.

TStrings& WideListOf(TObject* O) {
    // No list at all raises here as well, since a null pointer also fails the cast. Members of
    // TWideStrings therefore work with a reference that is known to be a list.
    auto* l = dynamic_cast<TStrings*>(O);
    if (!l) throw EInvalidCast(SInvalidCast);
    return *l;
}

TStream& StreamArg(const Variant& V) {
    // Here a stream is required: none raises the same error as an object of another class. Members
    // that call ObjArgAs directly instead skip the work when they get none.
    auto* s = ObjArgAs<TStream>(V);
    if (!s) throw EInvalidCast(SInvalidCast);
    return *s;
}

// The first line equal to S, case and all (as a wide list compares), or -1.
int WideIndexOf(const TStrings& L, const std::string& S) {
    // A linear search from the front, so of equal lines the one with the lowest index is found. An
    // empty list gives -1 without a comparison.
    for (int i = 0; i < L.Count(); ++i)
        if (L.Get(i) == S) return i;
    return -1;
}

// Every line followed by CR LF, the last one too.
std::string WideText(const TStrings& L) {
    // A wide list builds its own text; the loop below serves lists of another kind, such as a
    // memo's lines. The lines a and b become a, CR LF, b, CR LF, and an empty list becomes an
    // empty text with no line end.
    if (auto* w = dynamic_cast<const TdudWideStrings*>(&L)) return w->GetTextStr();
    std::string s;
    for (int i = 0; i < L.Count(); ++i)
        s += L.Get(i) + "\r\n";
    return s;
}

// What a script names is read only when it is a regular file (a device or
// a FIFO would be read without end or wait for ever), and by its size.
constexpr TFileKind kScriptFile = TFileKind::Regular;

// Reads into a wide list first, so a read that fails leaves the lines as
// they were.
void LoadWideLines(TStrings& L, const std::function<void(TdudWideStrings&)>& Read) {
    // All reading goes to this local list, and the target changes in the last step. An exception
    // from Read leaves the function before Assign, and the local list is freed on the way out.
    TdudWideStrings lines;
    Read(lines);
    L.Assign(&lines);
}

void SaveWideLines(const TStrings& L, const std::function<void(const TdudWideStrings&)>& Write) {
    // A wide list is written directly. Any other list is first copied into a wide one, so that
    // files and streams get the same form whatever list the script holds.
    if (auto* w = dynamic_cast<const TdudWideStrings*>(&L)) return Write(*w);
    TdudWideStrings lines;
    lines.Assign(&L);
    Write(lines);
}

void SetWideText(TStrings& L, const std::string& Text) {
    // Goes through the same detour as the files, so that text is split into lines by the wide
    // list's rules and not by those of the target.
    LoadWideLines(L, [&](TdudWideStrings& w) { w.SetTextStr(Text); });
}

std::string Str(TsxMethodHelper* C, int I) {
    return VarToStr(C->GetVParam(I));
}

int DatePart(const Variant& Date, const char* Format) {
    // Formats the one part that is wanted and reads the digits back as a number. For 5 March 2024
    // the format d gives 5, m gives 3 and yyyy gives 2024. The m stands alone in its format, so it
    // means the month and not the minutes.
    return StrToInt(FormatDateTime(Format, Date.AsDateTime()));
}

// ---- Dispatch -------------------------------------------------------------------------------------

Variant CallMethod(void* Instance, TsxClassRef ClassType, const std::string& MethodName,
                   TsxMethodHelper* Caller) {
    // The result starts as 0 and is what a procedure returns, as does a name that no branch knows.
    // Within a class the tests are independent ifs without else; a method name equals at most one
    // of them, and the others simply don't apply.
    Variant result(0);
    TObject* obj = sxInstanceObject(Instance);
    // The comparisons below use the class a member was added to, not the class of the object.
    // AsBrushFill arrives under TdudCustomFill even for a brush fill. Member names are compared in
    // upper case, and indexed properties arrive as NAME.GET and NAME.SET.
    const std::string cls = ClassType ? ClassType->Name() : std::string();
    const std::string& m = MethodName;
    // No class means a free function. The three date functions are added to the script itself, so
    // they arrive without a class and without an object.
    if (cls.empty()) {
        if (m == "DAYOF") return Variant(DatePart(Caller->GetVParam(0), "d"));
        if (m == "MONTHOF") return Variant(DatePart(Caller->GetVParam(0), "m"));
        if (m == "YEAROF") return Variant(DatePart(Caller->GetVParam(0), "yyyy"));
        return result;
    }
    if (cls == "TdudCustomFill") {
        // The object returned is the one that came in; the method merely checks its kind and lets
        // the script go on with the derived class. A fill of another kind raises, and so does a
        // missing object, since the cast gives null for both.
        auto check = [&](bool ok) {
            if (!ok) throw EInvalidCast(SInvalidCast);
            return ObjResult(obj);
        };
        if (m == "ASBRUSHFILL") return check(dynamic_cast<TdudBrushFill*>(obj));
        if (m == "ASGRADIENTFILL") return check(dynamic_cast<TdudGradientFill*>(obj));
        if (m == "ASGLASSFILL") return check(dynamic_cast<TdudGlassFill*>(obj));
    } else if (cls == "TWideStrings") {
        // Create has to come before WideListOf: while a constructor runs there may be no object
        // behind the handle, and the cast would raise.
        if (m == "CREATE")
            return Constructed(Caller, new TdudWideStrings(), WideStringsInfo()->ScriptClass());
        TStrings& list = WideListOf(obj);
        // An object stored by the script: see sxNoteStoredObject.
        auto stored = [&](int i) {
            TObject* o = ObjArg(Caller->GetVParam(i));
            // Entries left by an object freed since at this address are emptied.
            // A list that owns its objects would free what lives there now.
            auto* owning = dynamic_cast<TStringList*>(&list);
            // Suppose entry 2 points to an object that was freed and a new object now lives at
            // that address. Storing the new one at entry 5 would bring entry 2 back to life as
            // well, so matching entries are emptied first. The helper runs while the arguments are
            // evaluated, hence before the list stores the new pointer.
            if (sxNoteStoredObject(Caller->ParentValue, Caller->GetVParam(i)) &&
                !(owning && owning->OwnsObjects()))
                for (int k = 0; k < list.Count(); ++k)
                    if (list.GetObject(k) == o) list.PutObject(k, nullptr);
            return o;
        };
        if (m == "ADD") return Variant(list.Add(Str(Caller, 0)));
        if (m == "ADDOBJECT") return Variant(list.AddObject(Str(Caller, 0), stored(1)));
        if (m == "CLEAR") list.Clear();
        if (m == "DELETE") list.Delete(Caller->GetVParam(0).AsInteger());
        // Uses the search above and not the list's own IndexOf, so a memo's lines and a wide list
        // answer alike on upper and lower case.
        if (m == "INDEXOF") return Variant(WideIndexOf(list, Str(Caller, 0)));
        if (m == "INSERT") list.Insert(Caller->GetVParam(0).AsInteger(), Str(Caller, 1));
        if (m == "LOADFROMFILE")
            LoadWideLines(list, [&](TdudWideStrings& w) {
                // The file is opened inside the callback, so a missing or refused file raises
                // before the list is touched. The open mode keeps other programs from writing
                // while the lines are read.
                TFileStream file(Str(Caller, 0), fmOpenRead | fmShareDenyWrite, kScriptFile);
                w.LoadFromStream(file);
            });
        if (m == "SAVETOFILE")
            SaveWideLines(list, [&](const TdudWideStrings& w) { w.SaveToFile(Str(Caller, 0)); });
        if (m == "LOADFROMSTREAM") {
            TStream& s = StreamArg(Caller->GetVParam(0));
            LoadWideLines(list, [&](TdudWideStrings& w) { w.LoadFromStream(s); });
        }
        if (m == "SAVETOSTREAM") {
            TStream& s = StreamArg(Caller->GetVParam(0));
            SaveWideLines(list, [&](const TdudWideStrings& w) { w.SaveToStream(s); });
        }
        // The list only borrows its objects: one freed since is refused, never read.
        if (m == "OBJECTS.GET")
            return sxStoredObjectHandle(Caller->ParentValue,
                                        list.GetObject(Caller->GetVParam(0).AsInteger()));
        if (m == "OBJECTS.SET") list.PutObject(Caller->GetVParam(0).AsInteger(), stored(1));
        if (m == "STRINGS.GET") return Variant(list.Get(Caller->GetVParam(0).AsInteger()));
        if (m == "STRINGS.SET") list.Put(Caller->GetVParam(0).AsInteger(), Str(Caller, 1));
    } else if (cls == "TdudComponent") {
        auto* c = dynamic_cast<TdudComponent*>(obj);
        // An object that is no component is answered with 0 and no error. The branches for data
        // sets, variables, reports and engines do the same, while TWideStrings raises instead.
        if (!c) return result;
        if (m == "CLEAR") c->Clear();
        if (m == "FINDOBJECT") return ObjResult(c->FindObject(Str(Caller, 0)));
        if (m == "LOADFROMSTREAM")
            if (auto* s = ObjArgAs<TStream>(Caller->GetVParam(0))) c->LoadFromStream(*s);
        if (m == "SAVETOSTREAM")
            if (auto* s = ObjArgAs<TStream>(Caller->GetVParam(0))) {
                // The parameter is optional for the script, and a value that is null or empty
                // counts as true: saving without the second argument includes the children. Only
                // an explicit False leaves them out.
                const Variant children = Caller->GetVParam(1);
                c->SaveToStream(*s, children.IsNull() || children.IsEmpty() ? true : children.AsBoolean(),
                                false, true);
            }
        if (m == "SETBOUNDS")
            c->SetBounds(Caller->GetVParam(0).AsDouble(), Caller->GetVParam(1).AsDouble(),
                         Caller->GetVParam(2).AsDouble(), Caller->GetVParam(3).AsDouble());
    } else if (cls == "TdudDialogControl") {
        // Only a windowed control takes the focus.
        if (auto* dc = dynamic_cast<TdudDialogControl*>(obj); dc && m == "SETFOCUS")
            if (auto* w = dynamic_cast<TWinControl*>(dc->Control())) w->SetFocus();
    } else if (cls == "TdudDialogPage") {
        if (auto* dp = dynamic_cast<TdudDialogPage*>(obj); dp && m == "SHOWMODAL")
            return Variant(dp->ShowModal());
    } else if (cls == "TdudDataSet") {
        auto* ds = dynamic_cast<TdudDataSet*>(obj);
        if (!ds) return result;
        if (m == "OPEN") ds->Open();
        if (m == "CLOSE") ds->Close();
        if (m == "FIRST") ds->First();
        if (m == "NEXT") ds->Next();
        if (m == "PRIOR") ds->Prior();
        if (m == "EOF") return Variant(ds->Eof());
        if (m == "FIELDSCOUNT") return Variant(ds->FieldsCount());
        if (m == "HASFIELD") return Variant(ds->HasField(Str(Caller, 0)));
        if (m == "ISBLOBFIELD") return Variant(ds->IsBlobField(Str(Caller, 0)));
        if (m == "RECORDCOUNT") return Variant(ds->RecordCount());
        if (m == "GETFIELDLIST")
            if (auto* l = ObjArgAs<TStrings>(Caller->GetVParam(0))) ds->GetFieldList(*l);
        if (m == "DISPLAYTEXT.GET") return Variant(ds->GetDisplayText(Str(Caller, 0)));
        if (m == "DISPLAYWIDTH.GET") return Variant(ds->GetDisplayWidth(Str(Caller, 0)));
        // The script gets the ordinal of the field type. TFunctions registers fftNumeric,
        // fftString and fftBoolean by position, so that list and the enumeration must agree.
        if (m == "FIELDTYPE.GET") return Variant(static_cast<int>(ds->GetFieldType(Str(Caller, 0))));
        // The variant is passed on as it is, without a conversion to text or number, so the type
        // the data set gave the value reaches the script.
        if (m == "VALUE.GET") return ds->GetValue(Str(Caller, 0));
    } else if (cls == "TdudStretcheable") {
        if (auto* s = dynamic_cast<TdudStretcheable*>(obj); s && m == "CALCHEIGHT")
            return Variant(s->CalcHeight());
    } else if (cls == "TdudCustomMemoView") {
        if (auto* memo = dynamic_cast<TdudCustomMemoView*>(obj); memo && m == "CALCWIDTH")
            return Variant(memo->CalcWidth());
    } else if (cls == "TdudPictureView") {
        if (auto* p = dynamic_cast<TdudPictureView*>(obj); p && m == "LOADFROMFILE")
            p->Picture().LoadFromFile(Str(Caller, 0), kScriptFile);
    } else if (cls == "TdudBand" || cls == "TdudReportPage") {
        // Bands and report pages share the branch because the method is added to both classes
        // separately, while AlignChildren itself belongs to their common ancestor TdudComponent.
        if (auto* c = dynamic_cast<TdudComponent*>(obj); c && m == "ALIGNCHILDREN") c->AlignChildren(true, 0);
    } else if (cls == "TdudVariables") {
        // Handled before the cast, as in the other classes with a constructor: there is no object
        // to cast yet, and the test below would return 0.
        if (m == "CREATE") return Constructed(Caller, new TdudVariables(), VariablesInfo()->ScriptClass());
        auto* vars = dynamic_cast<TdudVariables*>(obj);
        if (!vars) return result;
        if (m == "VARIABLES.GET") return vars->GetVariable(Str(Caller, 0));
        if (m == "VARIABLES.SET") vars->SetVariable(Str(Caller, 0), Caller->GetVParam(1));
    } else if (cls == "TdudArray") {
        if (m == "CREATE")
            return Constructed(Caller, new dudVariables::TdudArray(), ArrayInfo()->ScriptClass());
        auto* arr = dynamic_cast<dudVariables::TdudArray*>(obj);
        if (!arr) return result;
        // The index is passed on as a variant, while TdudVariables turns its index into a string.
        // An array can therefore be addressed by a number without the number becoming text here.
        if (m == "VARIABLES.GET") return arr->GetVariable(Caller->GetVParam(0));
        if (m == "VARIABLES.SET") arr->SetVariable(Caller->GetVParam(0), Caller->GetVParam(1));
    } else if (cls == "TdudReport") {
        auto* r = dynamic_cast<TdudReport*>(obj);
        if (!r) return result;
        if (m == "CALC") return r->Calc(Str(Caller, 0), dudCalledFromScript);
        if (m == "GETDATASET") return ObjResult(r->GetDataset(Str(Caller, 0)));
        if (m == "LOADFROMFILE") {
            // A template that is no regular file is refused, not taken for
            // a missing one.
            framework::RequireRegularFile(Str(Caller, 0));
            return Variant(r->LoadFromFile(Str(Caller, 0), false));
        }
        if (m == "SAVETOFILE") r->SaveToFile(Str(Caller, 0));
        if (m == "SHOWREPORT") r->ShowReport(true);
    } else if (cls == "TdudPostProcessor") {
        auto* pp = dynamic_cast<TdudPostProcessor*>(obj);
        if (!pp) return result;
        if (m == "GETMACROLIST") {
            TdudMacrosItem* item = pp->GetMacroList(Str(Caller, 0));
            // An unknown macro gives the script no object, while a known one without values gives
            // an empty list, so a script can tell the two apart.
            if (!item) return Variant(0);
            // The unique pointer holds the copy until a handle owns it. If adding a line or
            // creating the handle raises, the list is freed on the way out.
            auto list = std::make_unique<TdudWideStrings>();
            for (int i = 0; i < item->Count(); ++i)
                list->Add(item->Items(i));
            // A copy made for the script: its handle owns it, so the
            // script's Free frees it.
            const framework::handles::Handle h =
                framework::handles::Add(static_cast<TObject*>(list.get()), WideStringsInfo()->ScriptClass(),
                                        framework::handles::Hold::Owned);
            // Comes after the handle has taken the object over. Releasing earlier would leave a
            // moment without an owner, and not releasing would have the list freed here and again
            // by its handle.
            list.release();
            return framework::handles::ToVariant(h);
        }
        if (m == "RESETDUPLICATES")
            pp->ResetDuplicates(Caller->ParamsCount() > 0 ? Str(Caller, 0) : std::string());
    } else if (cls == "TdudCustomEngine") {
        auto* e = dynamic_cast<TdudEngine*>(obj);
        if (!e) return result;
        // What works on the page being made needs one: outside the engine's
        // run (the main block, a preview's handler, a run's start before
        // its first page) there is none, or only one a reload freed.
        static const std::pair<const char*, const char*> kOnThePage[] = {
            {"NEWPAGE", "NewPage"},     {"NEWCOLUMN", "NewColumn"},         {"SHOWBAND", "ShowBand"},
            {"FREESPACE", "FreeSpace"}, {"PROCESSOBJECT", "ProcessObject"}, {"ADDANCHOR", "AddAnchor"}};
        // An argument of another class is refused as such first.
        if (m == "SHOWBAND") (void)ObjArgAs<TdudBand>(Caller->GetVParam(0));
        // Run for the check alone; the object is fetched again further down. Without this line a
        // wrong argument given outside a run would be reported as a call at the wrong time.
        if (m == "PROCESSOBJECT") (void)ObjArgAs<TdudView>(Caller->GetVParam(0));
        // Both conditions are needed, since a page pointer can outlast the run that made it. The
        // short-circuit also means Page is not asked while nothing runs. StopReport,
        // GetPostProcessor and GetAnchorPage are not in the table and go on; a new method that
        // works on the current page must be entered there.
        if (!(e->Running && e->Page()))
            for (const auto& [upper, name] : kOnThePage)
                if (m == upper) {
                    // The table supplies the name in mixed case for the message, so a refused
                    // SHOWBAND is reported as Engine.ShowBand. The return after it keeps the call
                    // from reaching the engine when the refusal does not raise.
                    if (TdudReport* r = e->Report()) r->RefuseOutsideThePage("Engine." + std::string(name));
                    return result;
                }
        // The engine's own copies of what it shows are no author's objects.
        TdudReportCallout engine(e->Report(), false);
        if (m == "NEWPAGE") e->NewPage();
        if (m == "NEWCOLUMN") e->NewColumn();
        if (m == "SHOWBAND")
            if (auto* b = ObjArgAs<TdudBand>(Caller->GetVParam(0))) e->ShowBand(b);
        if (m == "STOPREPORT") e->StopReport();
        if (m == "FREESPACE") return Variant(e->FreeSpace());
        // The prepared pages may be absent, so they are tested first and the script gets no object
        // then. AddAnchor is skipped and GetAnchorPage answers 0 in the same situation.
        if (m == "GETPOSTPROCESSOR")
            return e->PreviewPages() ? ObjResult(e->PreviewPages()->PostProcessor()) : Variant(0);
        if (m == "PROCESSOBJECT")
            if (auto* v = ObjArgAs<TdudView>(Caller->GetVParam(0))) e->ProcessObject(v);
        // The anchor is placed at the engine's current vertical position, so a script has to call
        // this at the moment the output stands where the anchor belongs.
        if (m == "ADDANCHOR" && e->PreviewPages()) e->PreviewPages()->AddAnchor(Str(Caller, 0), e->CurY());
        if (m == "GETANCHORPAGE")
            return Variant(e->PreviewPages() ? e->PreviewPages()->GetAnchorPage(Str(Caller, 0)) : 0);
    } else if (cls == "TdudStyles") {
        // The styles are tied to the report given by the script. None is passed on as a null
        // report, while an object of another class raises before a handle is bound.
        if (m == "CREATE")
            return Constructed(Caller, new TdudStyles(ObjArgAs<TdudReport>(Caller->GetVParam(0))),
                               StylesInfo()->ScriptClass());
        auto* st = dynamic_cast<TdudStyles*>(obj);
        if (!st) return result;
        if (m == "ITEMS.GET") return ObjResult(st->Items(Caller->GetVParam(0).AsInteger()));
        if (m == "ADD") return ObjResult(st->Add());
        if (m == "FIND") return ObjResult(st->Find(Str(Caller, 0)));
        if (m == "APPLY") st->Apply();
        if (m == "GETLIST")
            if (auto* l = ObjArgAs<TStrings>(Caller->GetVParam(0))) st->GetList(*l);
        // Opens the file here and hands over a stream, so that the rule of reading regular files
        // alone applies to styles too. The stream is local and closes the file when the block
        // ends, also after an error.
        if (m == "LOADFROMFILE") {
            TFileStream file(Str(Caller, 0), fmOpenRead | fmShareDenyWrite, kScriptFile);
            st->LoadFromStream(file);
        }
        if (m == "SAVETOFILE") st->SaveToFile(Str(Caller, 0));
        if (m == "LOADFROMSTREAM")
            if (auto* s = ObjArgAs<TStream>(Caller->GetVParam(0))) st->LoadFromStream(*s);
        if (m == "SAVETOSTREAM")
            if (auto* s = ObjArgAs<TStream>(Caller->GetVParam(0))) st->SaveToStream(*s);
    } else if (cls == "TdudCustomOutline") {
        auto* o = dynamic_cast<TdudCustomOutline*>(obj);
        if (!o) return result;
        if (m == "ADDITEM") {
            // At the engine's current position, as the engine adds its own.
            auto* e = dynamic_cast<TdudEngine*>(o->Engine());
            // The position is rounded to a whole number, in the usual rounding mode with halves
            // going to the even side: 10.5 becomes 10 and 11.5 becomes 12. An outline whose engine
            // is missing or of another class gets its item at 0.
            o->AddItem(Str(Caller, 0), e ? static_cast<int>(std::nearbyint(e->CurY())) : 0);
        }
        if (m == "LEVELROOT") o->LevelRoot();
        if (m == "LEVELUP") o->LevelUp();
    } else if (cls == "TdudPreviewPages") {
        // The cast goes to the ancestor TdudCustomPreviewPages, which has all the members used
        // here, although the script knows them under TdudPreviewPages. GetProp and SetProp do the
        // same.
        auto* pp = dynamic_cast<TdudCustomPreviewPages*>(obj);
        if (!pp) return result;
        // A page rebuilt from the store is the preview's own work.
        TdudReportCallout preview(pp->Report(), false);
        if (m == "MODIFYOBJECT")
            if (auto* c = ObjArgAs<TdudComponent>(Caller->GetVParam(0))) pp->ModifyObject(c);
        if (m == "PAGE.GET") return ObjResult(pp->GetPage(Caller->GetVParam(0).AsInteger()));
    }
    return result;
}

Variant GetProp(void* Instance, TsxClassRef ClassType, const std::string& PropName) {
    // Plain properties arrive here and in SetProp, and indexed ones in CallMethod. An unknown
    // name, or an object that fails its cast in the report classes, reads as 0; a TWideStrings
    // member without a list raises.
    TObject* obj = sxInstanceObject(Instance);
    const std::string cls = ClassType ? ClassType->Name() : std::string();
    if (cls == "TWideStrings") {
        const TStrings& l = WideListOf(obj);
        if (PropName == "COUNT") return Variant(l.Count());
        if (PropName == "TEXT") return Variant(WideText(l));
    } else if (cls == "TdudComponent") {
        auto* c = dynamic_cast<TdudComponent*>(obj);
        if (!c) return Variant(0);
        // A component at the top has no parent and a loose one no page; ObjResult turns either
        // null into 0, so no test is needed here.
        if (PropName == "PARENT") return ObjResult(c->Parent());
        if (PropName == "PAGE") return ObjResult(c->Page());
        if (PropName == "ABSLEFT") return Variant(c->AbsLeft());
        if (PropName == "ABSTOP") return Variant(c->AbsTop());
        if (PropName == "OBJECTS" || PropName == "ALLOBJECTS") {
            // A list of the children as they are now: each gets its handle
            // here, while it surely lives, since an item is handed on later
            // only under the handle it has (one freed since is refused).
            TList& list = c->ObjectsList(PropName == "ALLOBJECTS");
            for (int i = 0; i < list.Count(); ++i)
                ObjResult(static_cast<TObject*>(list.Items(i)));
            return Variant(sxObjectToHandle(&list, sxTListClass()));
        }
    } else if (cls == "TdudDialogPage") {
        if (auto* dp = dynamic_cast<TdudDialogPage*>(obj); dp && PropName == "MODALRESULT")
            return Variant(dp->ModalResult());
    } else if (cls == "TdudDataSet") {
        if (auto* ds = dynamic_cast<TdudDataSet*>(obj); ds && PropName == "RECNO")
            return Variant(ds->RecNo());
    } else if (cls == "TdudView") {
        if (auto* v = dynamic_cast<TdudView*>(obj); v && PropName == "TAGSTR") return Variant(v->TagStr());
    } else if (cls == "TdudCustomMemoView") {
        auto* memo = dynamic_cast<TdudCustomMemoView*>(obj);
        if (!memo) return Variant(0);
        if (PropName == "TEXT") return Variant(memo->Text());
        // The text is converted to the code page of the font's character set, and each resulting
        // byte is then shown as the Windows-1252 character of that value. With a Cyrillic font,
        // the letter U+0410 is byte C0 and reads as U+00C0. Assigning AnsiText goes the opposite
        // way.
        if (PropName == "ANSITEXT")
            return Variant(Cp1252ToUtf8(_UnicodeToAnsi(memo->Text(), memo->Font().Charset())));
        if (PropName == "VALUE") return memo->Value;
        // Hands out the memo's own list, not a copy, so a script that adds a line changes the
        // memo. The list is presented as TWideStrings although it is of another kind, which is why
        // CallMethod asks for a TStrings and not for a TdudWideStrings.
        if (PropName == "LINES")
            return Variant(sxObjectToHandle(&memo->Memo(), WideStringsInfo()->ScriptClass()));
    } else if (cls == "TdudBand") {
        if (auto* b = dynamic_cast<TdudBand*>(obj); b && PropName == "OVERFLOW") return Variant(b->Overflow);
    } else if (cls == "TdudEngineOptions") {
        if (auto* o = dynamic_cast<TdudEngineOptions*>(obj); o && PropName == "DESTROYFORMS")
            return Variant(o->DestroyForms);
    } else if (cls == "TdudReport") {
        auto* r = dynamic_cast<TdudReport*>(obj);
        if (!r) return Variant(0);
        if (PropName == "TERMINATED") return Variant(r->Terminated());
        // The object belongs to the report, and the script gets a handle to that very object. What
        // a script sets in it is therefore seen by the report at once; Styles behaves the same.
        if (PropName == "VARIABLES") return ObjResult(&r->Variables());
        if (PropName == "STYLES") return ObjResult(&r->Styles());
        if (PropName == "DRILLSTATE") return Variant(sxObjectToHandle(&r->DrillState(), sxTStringsClass()));
        if (PropName == "PREVIEW") {
            if (!r->Preview) return Variant(0);
            sxComponentHandle(r->Preview); // forgotten when the preview goes
            // The class is named explicitly because ObjResult looks in the report's registry, and
            // the preview's class is one of the framework's. Without it a script would not see the
            // control members that CustomPreviewClass sets up.
            return Variant(sxObjectToHandle(static_cast<TObject*>(r->Preview), CustomPreviewClass()));
        }
    } else if (cls == "TdudPreviewPages") {
        auto* pp = dynamic_cast<TdudCustomPreviewPages*>(obj);
        if (!pp) return Variant(0);
        if (PropName == "COUNT") return Variant(pp->Count());
        if (PropName == "CURPAGE") return Variant(pp->CurPage());
    }
    return Variant(0);
}

void SetProp(void* Instance, TsxClassRef ClassType, const std::string& PropName, const Variant& Value) {
    // Assignments to a name without a branch, or to an object of another class in the report
    // branches, do nothing. For TWideStrings a missing list raises through WideListOf.
    TObject* obj = sxInstanceObject(Instance);
    const std::string cls = ClassType ? ClassType->Name() : std::string();
    if (cls == "TWideStrings") {
        if (PropName == "TEXT") SetWideText(WideListOf(obj), VarToStr(Value));
    } else if (cls == "TdudComponent") {
        // Nil is accepted and reaches SetParent as a null parent; an object that is no component
        // raises in ObjArgAs before the component changes.
        if (auto* c = dynamic_cast<TdudComponent*>(obj); c && PropName == "PARENT")
            c->SetParent(ObjArgAs<TdudComponent>(Value));
    } else if (cls == "TdudDialogPage") {
        if (auto* dp = dynamic_cast<TdudDialogPage*>(obj); dp && PropName == "MODALRESULT")
            dp->SetModalResult(Value.AsInteger());
    } else if (cls == "TdudView") {
        if (auto* v = dynamic_cast<TdudView*>(obj); v && PropName == "TAGSTR") v->SetTagStr(VarToStr(Value));
    } else if (cls == "TdudCustomMemoView") {
        auto* memo = dynamic_cast<TdudCustomMemoView*>(obj);
        if (!memo) return;
        if (PropName == "TEXT") {
            // 8-bit text in a font of another character set is read in that
            // set's code page.
            if (VarIsType(Value, varString) && memo->Font().Charset() != DEFAULT_CHARSET)
                memo->SetText(AnsiToUnicode(Utf8ToCp1252(Value.AsString()), memo->Font().Charset()));
            else
                memo->SetText(VarToStr(Value));
        }
        // Converts for every kind of string, whereas Text does so for 8-bit values in a font whose
        // character set is not the default. The characters are taken back to bytes, and those
        // bytes are read in the code page of the font.
        if (PropName == "ANSITEXT")
            memo->SetText(AnsiToUnicode(Utf8ToCp1252(VarToStr(Value)), memo->Font().Charset()));
        // Copies the lines into the memo's own list, so the script's list stays independent and
        // may be freed afterwards. Nil raises here instead of emptying the memo.
        if (PropName == "LINES") memo->Memo().Assign(&WideListOf(ObjArg(Value)));
    } else if (cls == "TdudEngineOptions") {
        if (auto* o = dynamic_cast<TdudEngineOptions*>(obj); o && PropName == "DESTROYFORMS")
            o->DestroyForms = Value.AsBoolean();
    } else if (cls == "TdudReport") {
        auto* r = dynamic_cast<TdudReport*>(obj);
        if (r && PropName == "TERMINATED") r->SetTerminated(Value.AsBoolean());
        // The preview a report is being prepared into stays until the run ends.
        if (r && PropName == "PREVIEW") {
            // The argument is checked before the refusal below, so an object that is no preview
            // raises an invalid typecast even while a report is being prepared. Nil passes the
            // check and removes the preview.
            auto* host = ObjArgAs<TdudCustomPreviewHost>(Value);
            // A true answer means the change was refused, and the preview stays as it is. The name
            // is part of the message the script's author sees.
            if (!r->RefuseWhilePreparing("Report.Preview")) r->SetPreview(host);
        }
    } else if (cls == "TdudPreviewPages") {
        if (auto* pp = dynamic_cast<TdudCustomPreviewPages*>(obj); pp && PropName == "CURPAGE")
            pp->SetCurPage(Value.AsInteger());
    }
}

// Classes in their order of registration, with their ancestors; a class
// this system has no description of is left out.
constexpr std::pair<const char*, const char*> kScriptClasses[] = {
    {"TJPEGImage", "TGraphic"},
    {"TPngImage", "TGraphic"},
    {"TdudHyperlink", "TPersistent"},
    {"TdudCustomFill", "TPersistent"},
    {"TdudBrushFill", "TdudCustomFill"},
    {"TdudGradientFill", "TdudCustomFill"},
    {"TdudGlassFill", "TdudCustomFill"},
    {"TdudFillGaps", "TPersistent"},
    {"TdudObjectProcessing", "TPersistent"},
    {"TWideStrings", "TPersistent"},
    {"TdudComponent", "TComponent"},
    {"TdudReportComponent", "TdudComponent"},
    {"TdudDialogComponent", "TdudReportComponent"},
    {"TdudDataSet", "TdudDialogComponent"},
    {"TdudUserDataSet", "TdudDataSet"},
    {"TdudCustomDBDataSet", "TdudDataSet"},
    {"TdudDialogControl", "TdudReportComponent"},
    {"TdudFrameLine", "TPersistent"},
    {"TdudFrame", "TPersistent"},
    {"TdudView", "TdudReportComponent"},
    {"TdudShapeView", "TdudView"},
    {"TdudStretcheable", "TdudView"},
    {"TdudHighlight", "TPersistent"},
    {"TdudFormat", "TPersistent"},
    {"TdudCustomMemoView", "TdudStretcheable"},
    {"TdudMemoView", "TdudCustomMemoView"},
    {"TdudSysMemoView", "TdudCustomMemoView"},
    {"TdudDMPMemoView", "TdudCustomMemoView"},
    {"TdudCustomLineView", "TdudStretcheable"},
    {"TdudLineView", "TdudCustomLineView"},
    {"TdudDMPLineView", "TdudCustomLineView"},
    {"TdudDMPCommand", "TdudView"},
    {"TdudPictureView", "TdudView"},
    {"TdudSubreport", "TdudView"},
    {"TdudBand", "TdudReportComponent"},
    {"TdudDataBand", "TdudBand"},
    {"TdudHeader", "TdudBand"},
    {"TdudFooter", "TdudBand"},
    {"TdudMasterData", "TdudDataBand"},
    {"TdudDetailData", "TdudDataBand"},
    {"TdudSubdetailData", "TdudDataBand"},
    {"TdudDataBand4", "TdudDataBand"},
    {"TdudDataBand5", "TdudDataBand"},
    {"TdudDataBand6", "TdudDataBand"},
    {"TdudPageHeader", "TdudBand"},
    {"TdudPageFooter", "TdudBand"},
    {"TdudColumnHeader", "TdudBand"},
    {"TdudColumnFooter", "TdudBand"},
    {"TdudGroupHeader", "TdudBand"},
    {"TdudGroupFooter", "TdudBand"},
    {"TdudReportTitle", "TdudBand"},
    {"TdudReportSummary", "TdudBand"},
    {"TdudChild", "TdudBand"},
    {"TdudOverlay", "TdudBand"},
    {"TdudPage", "TdudComponent"},
    {"TdudReportPage", "TdudPage"},
    {"TdudCustomPreview", "TCustomControl"},
    {"TdudCustomPreviewPages", "TObject"},
    {"TdudPreviewPages", "TdudCustomPreviewPages"},
    {"TdudDialogPage", "TdudPage"},
    {"TdudDMPPage", "TdudReportPage"},
    {"TdudDataPage", "TdudPage"},
    {"TdudEngineOptions", "TPersistent"},
    {"TdudPrintOptions", "TPersistent"},
    {"TdudPreviewOptions", "TPersistent"},
    {"TdudReportOptions", "TPersistent"},
    {"TdudVariable", "TCollectionItem"},
    {"TdudVariables", "TCollection"},
    {"TdudStyleItem", "TCollectionItem"},
    {"TdudStyles", "TCollection"},
    {"TdudArray", "TCollection"},
    {"TdudReport", "TdudComponent"},
    {"TdudPostProcessor", "TPersistent"},
    {"TdudCustomEngine", "TPersistent"},
    {"TdudEngine", "TdudCustomEngine"},
    {"TdudCustomOutline", "TPersistent"},
    {"TdudOutline", "TdudCustomOutline"},
};

// ---- The module ---------------------------------------------------------------------------------------

class TFunctions : public TsxRTTIModule {
public:
    explicit TFunctions(TsxScript* S);
};

TFunctions::TFunctions(TsxScript* S) : TsxRTTIModule(S) {
    // These calls declare the classes that the report's registry does not have by itself. They
    // must come before the loop over kScriptClasses, where an undeclared name is silently left
    // out. TFunctions is built for each script, but the statics make later calls cheap.
    CustomEngineInfo();
    EngineInfo();
    PostProcessorInfo();
    OutlineInfo();
    PreviewPagesInfo();
    StylesInfo();
    VariablesInfo();
    ArrayInfo();
    // Sizes are in units of 96 to the inch. A centimetre is 96 / 2.54 = 37.7953 units and a
    // millimetre a tenth of that, 3.77953; a tenth of an inch is 9.6. Scripts multiply by these,
    // so they must match the units the components use.
    const struct {
        const char* Name;
        const char* Type;
        Variant Value;
    } consts[] = {{"fr01cm", "Extended", Variant(3.77953)},
                  {"fr1cm", "Extended", Variant(37.7953)},
                  {"fr01in", "Extended", Variant(9.6)},
                  {"fr1in", "Extended", Variant(96.0)},
                  {"fr1CharX", "Extended", Variant(9.6)},
                  {"fr1CharY", "Extended", Variant(17.0)},
                  {"clTransparent", "Integer", Variant(536870911)},
                  {"crHand", "Integer", Variant(150)},
                  {"crZoom", "Integer", Variant(151)},
                  {"crFormat", "Integer", Variant(152)}};
    for (const auto& c : consts)
        S->AddConst(c.Name, c.Type, c.Value);

    // The names are given without values, so a name's place in its list settles its number.
    // Entries must follow the order of the matching C++ enumeration, and a new value belongs at
    // the end of both.
    const struct {
        const char* Type;
        bool IsSet;
        const char* Names;
    } enums[] = {
        {"TdudStretchMode", false, "smDontStretch, smActualHeight, smMaxHeight"},
        {"TdudShiftMode", false, "smDontShift, smAlways, smWhenOverlapped"},
        {"TdudDuplexMode", false, "dmNone, dmVertical, dmHorizontal, dmSimplex"},
        {"TdudAlign", false, "baNone, baLeft, baRight, baCenter, baWidth, baBottom, baClient, baHidden"},
        {"TdudFrameStyle", false, "fsSolid, fsDash, fsDot, fsDashDot, fsDashDotDot, fsDouble"},
        {"TdudFrameTypes", true, "ftLeft, ftRight, ftTop, ftBottom"},
        {"TdudAnchors", true, "fraLeft, fraTop, fraRight, fraBottom"},
        {"TdudHAlign", false, "haLeft, haRight, haCenter, haBlock"},
        {"TdudVAlign", false, "vaTop, vaBottom, vaCenter"},
        {"TdudRestrictions", true,
         "rfDontModify, rfDontSize, rfDontMove, rfDontDelete, rfDontEdit, rfDontEditInPreview, rfDontCopy"},
        {"TdudShapeKind", false,
         "skRectangle, skRoundRectangle, skEllipse, skTriangle, skDiamond, skDiagonal1, skDiagonal2"},
        {"TdudPreviewButtons", true,
         "pbPrint, pbLoad, pbSave, pbExport, pbZoom, pbFind, pbOutline, pbPageSetup, pbTools, pbEdit, "
         "pbNavigator, "
         "pbExportQuick, pbNoClose, pbNoFullScreen, pbNoEmail, pbCopy, pbPaste, pbSelection, pbInplaceEdit"},
        {"TdudZoomMode", false, "zmDefault, zmWholePage, zmPageWidth, zmManyPages"},
        {"TdudPrintPages", false, "ppAll, ppOdd, ppEven"},
        {"TdudDMPFontStyles", true,
         "fsxBold, fsxItalic, fsxUnderline, fsxSuperScript, fsxSubScript, fsxCondensed, fsxWide, fsx12cpi, "
         "fsx15cpi"},
        {"TdudRangeBegin", false, "rbFirst, rbCurrent"},
        {"TdudRangeEnd", false, "reLast, reCurrent, reCount"},
        {"TdudFieldType", false, "fftNumeric, fftString, fftBoolean"},
        {"TdudFormatKind", false, "fkText, fkNumeric, fkDateTime, fkBoolean"},
        {"TdudFillType", false, "ftBrush, ftGradient, ftGlass"},
        {"TdudPrintMode", false, "pmDefault, pmSplit, pmJoin, pmScale"},
        {"TdudVisibilityTypes", true, "vsPreview, vsExport, vsPrint"},
        {"TdudUnderlinesTextMode", false,
         "ulmNone, ulmUnderlinesAll, ulmUnderlinesText, ulmUnderlinesTextAndEmptyLines"},
        {"TdudHyperlinkKind", false,
         "hkURL, hkAnchor, hkPageNumber, hkDetailReport, hkDetailPage, hkCustom, hkNone"},
        {"TdudProcessAtMode", false,
         "paDefault, paReportFinished, paReportPageFinished, paPageFinished, paColumnFinished, "
         "paDataFinished, "
         "paGroupFinished, paCustom"},
    };
    for (const auto& e : enums) {
        // In a set each name stands for a bit and not for a number in sequence: ftTop is third in
        // its list and becomes 4, which agrees with TdudFrameTypes. Registered as a plain
        // enumeration it would be 2, the bit of ftRight.
        if (e.IsSet)
            S->AddEnumSet(e.Type, e.Names);
        else
            S->AddEnum(e.Type, e.Names);
    }

    // The same three routines serve all classes. They find their way by class and member name, so
    // a member added below needs a branch in CallMethod, GetProp or SetProp as well; without it
    // the script can call the member but gets 0 or no effect.
    TsxCallMethodNewEvent call = CallMethod;
    TsxGetValueEvent get = GetProp;
    TsxSetValueEvent set = SetProp;
    // Runs in table order, and AddClass names the ancestor by text. A class must therefore stand
    // after its ancestor in the table, as TdudBrushFill does after TdudCustomFill.
    for (const auto& [name, ancestor] : kScriptClasses) {
        const std::string n = name;
        // A script without TPersistent lacks the ancestor of the list class, so the class is left
        // out before its description is fetched.
        if (n == "TWideStrings" && !S->FindClass("TPersistent")) continue;
        TsxClassRef ref = ScriptClassNamed(n);
        if (!ref) continue;
        TsxClassVariable* c = S->AddClass(ref, ancestor);
        // A class the script does not accept is passed over together with its members; the loop
        // goes on with the next entry.
        if (!c) continue;
        // Adds what the published properties don't cover. A class without a branch is still
        // registered and has its published properties and what it inherits.
        if (n == "TdudCustomFill") {
            c->AddMethod("function AsBrushFill: TdudBrushFill", call);
            c->AddMethod("function AsGradientFill: TdudGradientFill", call);
            c->AddMethod("function AsGlassFill: TdudGlassFill", call);
        } else if (n == "TWideStrings") {
            c->AddConstructor("constructor Create", call);
            c->AddMethod("function Add(const S: string): Integer", call);
            c->AddMethod("function AddObject(const S: string; AObject: TObject): Integer", call);
            c->AddMethod("procedure Clear", call);
            c->AddMethod("procedure Delete(Index: Integer)", call);
            c->AddMethod("function IndexOf(const S: string): Integer", call);
            c->AddMethod("procedure Insert(Index: Integer; const S: string)", call);
            c->AddMethod("procedure LoadFromFile(const FileName: string)", call);
            c->AddMethod("procedure LoadFromStream(Stream: TStream)", call);
            c->AddMethod("procedure SaveToFile(const FileName: string)", call);
            c->AddMethod("procedure SaveToStream(Stream: TStream)", call);
            c->AddProperty("Count", "Integer", get);
            // Indexed properties get the method callback, not the getter and setter, because they
            // carry an index as an argument. Reading Objects[2] arrives in CallMethod as
            // OBJECTS.GET with 2 as parameter 0, and writing arrives as OBJECTS.SET with the
            // object as parameter 1.
            c->AddIndexProperty("Objects", "Integer", "TObject", call);
            // As the default property it can be left unnamed, so a script may write List[0] for
            // List.Strings[0].
            c->AddDefaultProperty("Strings", "Integer", "string", call);
            c->AddProperty("Text", "string", get, set);
        } else if (n == "TdudComponent") {
            c->AddMethod("procedure Clear", call);
            c->AddMethod("function FindObject(s: String): TdudComponent", call);
            c->AddMethod("procedure LoadFromStream(Stream: TStream)", call);
            // The default in the declaration and the treatment of an empty value in CallMethod
            // both mean True. Change them together.
            c->AddMethod("procedure SaveToStream(Stream: TStream; SaveChildren: Boolean = True)", call);
            c->AddMethod("procedure SetBounds(ALeft, ATop, AWidth, AHeight: Extended)", call);
            c->AddProperty("Objects", "TList", get);
            c->AddProperty("AllObjects", "TList", get);
            c->AddProperty("Parent", "TdudComponent", get, set);
            c->AddProperty("Page", "TdudPage", get);
            c->AddProperty("AbsLeft", "Extended", get);
            c->AddProperty("AbsTop", "Extended", get);
        } else if (n == "TdudDataSet") {
            for (const char* syntax :
                 {"procedure Open", "procedure Close", "procedure First", "procedure Next", "procedure Prior",
                  "function Eof: Boolean", "function FieldsCount: Integer",
                  "function HasField(const fName: String): Boolean",
                  "function IsBlobField(const fName: String): Boolean", "function RecordCount: Integer",
                  "procedure GetFieldList(List: TStrings)"})
                c->AddMethod(syntax, call);
            c->AddProperty("RecNo", "Integer", get);
            // The last argument true goes with the indexed properties that have just a .GET branch
            // in CallMethod. Strings, Objects and Variables leave it out and have a .SET branch
            // too.
            c->AddIndexProperty("DisplayText", "String", "String", call, true);
            c->AddIndexProperty("DisplayWidth", "String", "Integer", call, true);
            c->AddIndexProperty("FieldType", "String", "TdudFieldType", call, true);
            c->AddIndexProperty("Value", "String", "Variant", call, true);
        } else if (n == "TdudDialogControl") {
            c->AddMethod("procedure SetFocus", call);
        } else if (n == "TdudDialogPage") {
            c->AddMethod("function ShowModal: Integer", call);
            c->AddProperty("ModalResult", "Integer", get, set);
        } else if (n == "TdudArray") {
            c->AddConstructor("constructor Create", call);
            c->AddDefaultProperty("Variables", "Variant", "Variant", call);
        } else if (n == "TdudView") {
            c->AddProperty("TagStr", "String", get, set);
        } else if (n == "TdudStretcheable") {
            c->AddMethod("function CalcHeight: Extended", call);
        } else if (n == "TdudCustomMemoView") {
            c->AddMethod("function CalcWidth: Extended", call);
            c->AddProperty("Text", "String", get, set);
            c->AddProperty("AnsiText", "String", get, set);
            // Declared as TWideStrings both ways, but the directions differ: reading gives the
            // memo's own list, and assigning copies the lines of another list into it.
            c->AddProperty("Lines", "TWideStrings", get, set);
            c->AddProperty("Value", "Variant", get);
        } else if (n == "TdudPictureView") {
            c->AddMethod("procedure LoadFromFile(filename: String)", call);
        } else if (n == "TdudBand") {
            c->AddProperty("Overflow", "Boolean", get);
            c->AddMethod("procedure AlignChildren", call);
        } else if (n == "TdudReportPage") {
            // Declared again for report pages because they descend from TdudPage and not from
            // TdudBand, so they would not inherit the band's method. CallMethod treats the two
            // class names in one branch.
            c->AddMethod("procedure AlignChildren", call);
        } else if (n == "TdudEngineOptions") {
            c->AddProperty("DestroyForms", "Boolean", get, set);
        } else if (n == "TdudVariables") {
            c->AddConstructor("constructor Create", call);
            c->AddDefaultProperty("Variables", "String", "Variant", call);
        } else if (n == "TdudReport") {
            c->AddMethod("function Calc(const Expr: String): Variant", call);
            c->AddMethod("function GetDataset(const Alias: String): TdudDataset", call);
            c->AddMethod("function LoadFromFile(const FileName: String): Boolean", call);
            c->AddMethod("procedure SaveToFile(const FileName: String)", call);
            c->AddMethod("procedure ShowReport", call);
            c->AddProperty("Terminated", "Boolean", get, set);
            c->AddProperty("Variables", "TdudVariables", get);
            c->AddProperty("Styles", "TdudStyles", get);
            c->AddProperty("DrillState", "TStrings", get);
            // Published, but a report template does not store it.
            if (S->FindClass("TdudCustomPreview")) c->AddProperty("Preview", "TdudCustomPreview", get, set);
        } else if (n == "TdudPostProcessor") {
            c->AddMethod("function GetMacroList(const MacroName: String): TWideStrings", call);
            c->AddMethod("procedure ResetDuplicates(const BandName: String = '')", call);
        } else if (n == "TdudCustomEngine") {
            c->AddMethod("procedure AddAnchor(const Text: String)", call);
            c->AddMethod("procedure NewPage", call);
            c->AddMethod("procedure NewColumn", call);
            c->AddMethod("procedure ShowBand(Band: TdudBand)", call);
            c->AddMethod("procedure StopReport", call);
            c->AddMethod("function FreeSpace: Extended", call);
            c->AddMethod("function GetPostProcessor: TdudPostProcessor", call);
            c->AddMethod("procedure ProcessObject(ReportObject: TdudView)", call);
            c->AddMethod("function GetAnchorPage(const Text: String): Integer", call);
        } else if (n == "TdudStyles") {
            c->AddConstructor("constructor Create(AReport: TdudReport)", call);
            // Styles can be read by index but not replaced through it. A script changes them
            // through Add or through the item it gets.
            c->AddDefaultProperty("Items", "Integer", "TdudStyleItem", call, true);
            c->AddMethod("function Add: TdudStyleItem", call);
            c->AddMethod("function Find(const Name: String): TdudStyleItem", call);
            c->AddMethod("procedure Apply", call);
            c->AddMethod("procedure GetList(List: TStrings)", call);
            c->AddMethod("procedure LoadFromFile(const FileName: String)", call);
            c->AddMethod("procedure LoadFromStream(Stream: TStream)", call);
            c->AddMethod("procedure SaveToFile(const FileName: String)", call);
            c->AddMethod("procedure SaveToStream(Stream: TStream)", call);
        } else if (n == "TdudCustomOutline") {
            c->AddMethod("procedure AddItem(const Text: String)", call);
            c->AddMethod("procedure LevelRoot", call);
            c->AddMethod("procedure LevelUp", call);
        } else if (n == "TdudPreviewPages") {
            c->AddMethod("procedure ModifyObject(Component: TdudComponent)", call);
            c->AddProperty("Count", "Integer", get);
            c->AddProperty("CurPage", "Integer", get, set);
            c->AddIndexProperty("Page", "Integer", "TdudReportPage", call, true);
        }
    }
    // Classes a host registered (its own dialog controls, say) join under
    // their nearest ancestor the script knows, ancestors first.
    std::vector<std::pair<int, const TdudClassInfo*>> extra;
    for (const TdudClassInfo* ci : dudRegisteredClasses()) {
        int depth = 0;
        // Counts the ancestors: a class without one has depth 0, its child 1 and its grandchild 2.
        // An ancestor therefore has a smaller depth than its descendants, which is what the sort
        // below relies on.
        for (const TdudClassInfo* p = ci->Parent(); p; p = p->Parent())
            ++depth;
        extra.emplace_back(depth, ci);
    }
    // Registration gives no order among relatives, and a class can be added only under a class the
    // script already has. The stable sort keeps classes of equal depth in their order of
    // registration, so the result is the same each time.
    std::stable_sort(extra.begin(), extra.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [depth, ci] : extra) {
        // Classes from the table above are already there and keep the ancestor and members they
        // got. Adding them again would be a second registration under the same name.
        if (S->FindClass(ci->Name())) continue;
        const TdudClassInfo* known = ci->Parent();
        // Climbs until a class the script knows is found. If a host's control derives from a class
        // that has no script class, and that one from TdudDialogControl, the control is placed
        // under TdudDialogControl and still has SetFocus.
        while (known && !S->FindClass(known->Name()))
            known = known->Parent();
        // A class with no known ancestor at all, or without a script class, is left out; scripts
        // cannot name it.
        if (known && ci->ScriptClass()) S->AddClass(ci->ScriptClass(), known->Name());
    }
    // Each script gets the same global object and not a copy, so a variable set in one script is
    // visible in the others. Looking up the class works because VariablesInfo was called at the
    // start of this constructor.
    S->AddObject("dudGlobalVariables", &dudGlobalVariables(), ScriptClassNamed("TdudVariables"));
    // Added to the script and not to a class, so the call arrives in CallMethod with an empty
    // class name. That is the branch at its top.
    S->AddMethod("function DayOf(Date: TDateTime): Integer", call, "ctDate");
    S->AddMethod("function MonthOf(Date: TDateTime): Integer", call, "ctDate");
    S->AddMethod("function YearOf(Date: TDateTime): Integer", call, "ctDate");
}

} // namespace

const framework::ClassInfo* dudScriptAncestor(const std::string& ClassName) {
    // Registers the basic classes before the search, since FindClassInfo could not find an
    // ancestor such as TPersistent otherwise.
    sxRegisterClasses();
    for (const auto& [name, ancestor] : kScriptClasses)
        if (ClassName == name) {
            // The table gives the ancestor's name, and this looks for its class: TdudHyperlink
            // leads to TPersistent. When the ancestor has no class here the loop ends, and the
            // result is TObject, the same as for a name that is not in the table.
            if (const framework::ClassInfo* c = framework::FindClassInfo(ancestor)) return c;
            break;
        }
    return sxTObjectClass();
}

const framework::ClassInfo* dudHostScriptClass(const std::string& ClassName) {
    // Answers for TFont and gives null for other names, so a caller has to expect null.
    return ClassName == "TFont" ? sxTFontClass() : nullptr;
}

// Registers the module once; every script that takes the library modules
// gets the report vocabulary.
void dudRegisterScriptFunctions() {
    static const bool registered = [] {
        // Registers a factory, not a module. It is called with a script and builds a TFunctions
        // for it, whose constructor fills that script; the returned pointer makes the caller the
        // owner.
        sxAddRTTIModule("TFunctions", [](TsxScript* S) -> std::unique_ptr<TsxRTTIModule> {
            return std::make_unique<TFunctions>(S);
        });
        return true;
    }();
    (void)registered;
}
