// The classes library module: registrations and the one dispatcher that
// serves every member.
#include "script/sx_iclassesrtti.h"
#include "script/detail/sx_hostobjects.h"
#include "script/detail/sx_sizes.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "framework/Classes.h"
#include "framework/Reflection.h"
#include "framework/Streams.h"
#include "framework/Strings.h"
#include "framework/Text.h"
#include "script/sx_xml.h"

using framework::ClassInfo;

using script_detail::DestroyObject;

namespace {

// Each of these accessors builds its ClassInfo on the first call, and a derived class calls its
// parent's accessor while it is being built, so a parent exists before its children whatever the
// order of use. The address returned is also the identity of the class: the dispatchers below
// compare cls with it, so there must be exactly one object per class.
const ClassInfo& ObjectClass() {
    static const ClassInfo c(
        "TObject", nullptr, [] { return static_cast<void*>(new TObject()); }, DestroyObject);
    return c;
}
const ClassInfo& PersistentClass() {
    // The creator converts to TObject* before void* because sxInstanceObject later casts the void*
    // straight back to TObject*. A void* made from the derived pointer would only be right while
    // both addresses happen to agree.
    static const ClassInfo c(
        "TPersistent", &ObjectClass(),
        [] { return static_cast<void*>(static_cast<TObject*>(new TPersistent())); }, DestroyObject);
    return c;
}
// An item made by a script starts outside any collection, hence the nullptr.
const ClassInfo& CollectionItemClass() {
    static const ClassInfo c(
        "TCollectionItem", &PersistentClass(),
        [] { return static_cast<void*>(static_cast<TObject*>(new TCollectionItem(nullptr))); },
        DestroyObject);
    return c;
}
const ClassInfo& CollectionClass() {
    static const ClassInfo c(
        "TCollection", &PersistentClass(),
        [] { return static_cast<void*>(static_cast<TObject*>(new TCollection())); }, DestroyObject);
    return c;
}
const ClassInfo& ListClass() {
    static const ClassInfo c(
        "TList", &ObjectClass(), [] { return static_cast<void*>(static_cast<TObject*>(new TList())); },
        DestroyObject);
    return c;
}
// Creating a TStrings yields a TStringList object, so a member of either class finds the C++ type
// it asks for in Require.
const ClassInfo& StringsClass() {
    static const ClassInfo c(
        "TStrings", &PersistentClass(),
        [] { return static_cast<void*>(static_cast<TObject*>(new TStringList())); }, DestroyObject);
    return c;
}
const ClassInfo& StringListClass() {
    static const ClassInfo c(
        "TStringList", &StringsClass(),
        [] { return static_cast<void*>(static_cast<TObject*>(new TStringList())); }, DestroyObject);
    return c;
}
// Every component shows scripts its name and tag.
const ClassInfo& ComponentClass() {
    // The lambda exists so that the properties can be added before the object becomes const. Name
    // and Tag carry their own accessors here, which is why GetProp and SetProp have no branch for
    // them.
    static const ClassInfo c = [] {
        ClassInfo info(
            "TComponent", &PersistentClass(),
            [] { return static_cast<void*>(static_cast<TObject*>(new TComponent(nullptr))); }, DestroyObject);
        info.AddProperty(
            {"Name", framework::PropertyKind::String, "",
             [](void* p) { return Variant(script_detail::As<TComponent>(p)->Name()); },
             [](void* p, const Variant& v) { script_detail::As<TComponent>(p)->SetName(v.AsString()); },
             nullptr});
        info.AddProperty(
            {"Tag", framework::PropertyKind::Integer, "",
             [](void* p) { return Variant(script_detail::As<TComponent>(p)->Tag()); },
             [](void* p, const Variant& v) { script_detail::As<TComponent>(p)->SetTag(v.AsInt64()); },
             nullptr});
        return info;
    }();
    return c;
}
// A script that creates a plain TStream gets a memory stream behind it.
const ClassInfo& StreamClass() {
    static const ClassInfo c(
        "TStream", &ObjectClass(),
        [] { return static_cast<void*>(static_cast<TObject*>(new TMemoryStream())); }, DestroyObject);
    return c;
}
// With no creator here, Construct cannot make this class. Its CREATE branch in CallMethod opens
// the file and binds the reserved handle itself.
const ClassInfo& FileStreamClass() {
    // Built by its constructor, which needs a file name.
    static const ClassInfo c("TFileStream", &StreamClass(), nullptr, DestroyObject);
    return c;
}
const ClassInfo& MemoryStreamClass() {
    static const ClassInfo c(
        "TMemoryStream", &StreamClass(),
        [] { return static_cast<void*>(static_cast<TObject*>(new TMemoryStream())); }, DestroyObject);
    return c;
}
// An element is listed under TObject for scripts but is no TObject in C++, so its creator stores
// the TsxXMLItem pointer as it is and RequireXML casts it back to the same type. HoldsTObject
// keeps it away from code that would read it as a TObject.
const ClassInfo& XMLItemClass() {
    static const ClassInfo c(
        "TsxXMLItem", &ObjectClass(), [] { return static_cast<void*>(new TsxXMLItem()); },
        [](void* p) {
            auto* item = static_cast<TsxXMLItem*>(p);
            // A child is freed through its parent's list.
            if (item->Parent()) {
                TsxXMLItem* parent = item->Parent();
                parent->Extract(parent->IndexOf(item));
            } else {
                delete item;
            }
        });
    return c;
}
const ClassInfo& XMLDocumentClass() {
    static const ClassInfo c(
        "TsxXMLDocument", &ObjectClass(), [] { return static_cast<void*>(new TsxXMLDocument()); },
        [](void* p) { delete static_cast<TsxXMLDocument*>(p); });
    return c;
}

// Every class under TObject holds a TObject, except the engine's XML classes.
bool HoldsTObject(TsxClassRef cls) {
    return cls && cls->InheritsFrom(&ObjectClass()) && !cls->InheritsFrom(&XMLItemClass()) &&
           !cls->InheritsFrom(&XMLDocumentClass());
}

// The class the handle table knows an instance under; nullptr for none.
TsxClassRef InstanceClass(const void* instance) {
    const framework::handles::Handle h = framework::handles::Find(instance);
    return h != framework::handles::Handle::None ? framework::handles::ClassOf(h) : nullptr;
}

// The instance a member of a TObject class runs on, as a T. The interpreter
// refuses an object of another class before the member runs; the instance
// is checked here again, through the handle table, before anything is read
// through it as a TObject.
template <class T> T* Require(void* instance) {
    if (!instance) throw EInvalidPointer("Invalid object reference");
    // The table check inside sxInstanceObject has to come first, since dynamic_cast already reads
    // the object to learn its type. The cast then goes by the real C++ type: an object made as
    // TStrings passes for TStringList, because a TStringList was built for it.
    auto* t = dynamic_cast<T*>(sxInstanceObject(instance));
    if (!t) throw EInvalidCast(SInvalidCast);
    return t;
}

// The instance a member of an XML class runs on: an element or a document
// is no TObject and cannot be asked what it is, so the handle table must
// know it as one of Class (or of a class under it).
template <class T> T* RequireXML(void* instance, const ClassInfo& Class) {
    if (!instance) throw EInvalidPointer("Invalid object reference");
    TsxClassRef cls = InstanceClass(instance);
    // The static_cast below has no check of its own, so this test is what makes it valid. An
    // address without a handle gives a null class and is refused like a wrong one.
    if (!cls || !cls->InheritsFrom(&Class)) throw EInvalidCast(SInvalidCast);
    return static_cast<T*>(instance);
}

// Takes an object of whatever class that holds a TObject, and gives nullptr when the argument is
// none; XML elements and documents are refused by sxObjectArg.
TObject* ObjectArg(TsxMethodHelper* c, int i) {
    return sxObjectArg(c->GetVParam(i));
}

// An argument of the class T (Class for scripts); nullptr for none.
template <class T> T* ArgOf(TsxMethodHelper* c, int i, TsxClassRef Class) {
    // Two checks follow each other: sxObjectArg compares the class the handle is registered under,
    // and the dynamic_cast compares the C++ type. Callers that cannot work without an object must
    // test for nullptr themselves, as StreamArg does.
    TObject* o = sxObjectArg(c->GetVParam(i), Class);
    if (!o) return nullptr;
    auto* t = dynamic_cast<T*>(o);
    if (!t) throw EInvalidCast(SInvalidCast);
    return t;
}

// Sets to nil the entries of a list that hold an address whose object was
// freed since it was stored (sxNoteStoredObject); a list that owns its
// objects would free what lives there now, so it is left as it is.
void EmptyStaleEntries(TStrings& list, const TObject* stale) {
    // Only the address is compared below, and nothing is read through it. If entries 1 and 4 hold
    // an address that a new object now occupies, both become nil before the new object is stored,
    // so they do not silently turn into references to it.
    if (auto* owning = dynamic_cast<TStringList*>(&list); owning && owning->OwnsObjects()) return;
    for (int k = 0; k < list.Count(); ++k)
        if (list.Objects(k) == stale) list.SetObjects(k, nullptr);
}

// The handle gets the class found under the object's own ClassName, so a script sees the real
// class and not the declared one. A name that is not found falls back to TObject, which leaves the
// script only the members of TObject. No object becomes 0.
Variant ObjectResult(TObject* o) {
    if (!o) return Variant(0);
    TsxClassRef cls = framework::FindClassInfo(o->ClassName());
    return sxObjectToHandle(o, cls ? cls : &ObjectClass());
}

// Turns a missing stream into an error, so callers can use the reference without a test.
TStream& StreamArg(TsxMethodHelper* c, int i) {
    auto* stream = ArgOf<TStream>(c, i, &StreamClass());
    if (!stream) throw EInvalidPointer("Invalid object reference");
    return *stream;
}

// Elements cannot go through sxObjectArg, which refuses the XML classes, so the handle's class is
// tested here before the cast. Unlike ObjectArg, this never returns nullptr: a missing element is
// an error.
TsxXMLItem* XMLArg(TsxMethodHelper* c, int i) {
    Variant v = c->GetVParam(i);
    void* item = sxHandleToObject(v);
    if (!item) throw EInvalidPointer("Invalid object reference");
    if (!sxHandleIs(v, &XMLItemClass())) throw EInvalidCast(SInvalidCast);
    return static_cast<TsxXMLItem*>(item);
}

// The class is given outright because an element has no ClassName for ObjectResult to ask.
Variant XMLResult(TsxXMLItem* item) {
    return sxObjectToHandle(item, &XMLItemClass());
}

// Maps a class to the function that builds its components. Being a local static, it is ready even
// when a factory is registered during static initialisation elsewhere.
std::map<TsxClassRef, TsxComponentFactory>& ComponentFactories() {
    static std::map<TsxClassRef, TsxComponentFactory> map;
    return map;
}

// Retires the handle of every component handed to a script once it is
// destroyed, whoever destroys it (its owner, the host).
class HandleWatcher : public TComponent {
public:
    HandleWatcher() : TComponent(nullptr) {}
    void Watch(TComponent* c) {
        // FreeNotification asks the component to call Notification on this watcher when it is
        // destroyed. The watcher does not watch itself.
        if (c && c != this) FreeNotification(c);
    }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override {
        TComponent::Notification(AComponent, Operation);
        // The table is keyed by the TObject address that Construct bound, so the cast must be the
        // same one here, or the handle would not be found and would go on naming a destroyed
        // object.
        if (Operation == opRemove) framework::handles::Forget(static_cast<TObject*>(AComponent));
    }
};

// Because the watcher is never deleted, a component destroyed late, during static destruction,
// still has a live object to notify.
HandleWatcher& Watcher() {
    static HandleWatcher* w = new HandleWatcher(); // lives as long as the process
    return *w;
}

// Builds the object for a reserved handle, of the handle's own class.
Variant Construct(TsxMethodHelper* caller, TObject* owner = nullptr) {
    const framework::handles::Handle h = framework::handles::Of(caller->ParentValue);
    TsxClassRef cls = framework::handles::ClassOf(h);
    void* obj;
    framework::handles::Hold hold = framework::handles::Hold::Owned;
    if (cls->InheritsFrom(&ComponentClass())) {
        auto* ownerComponent = dynamic_cast<TComponent*>(owner);
        TComponent* made = nullptr;
        // The walk goes from the class itself up through its parents, so the nearest factory wins
        // and a class without one is built by its parent's. A factory that returns nullptr does
        // not end the walk. When none delivers, a plain TComponent stands in.
        for (TsxClassRef c = cls; c && !made; c = c->Parent()) {
            auto it = ComponentFactories().find(c);
            if (it != ComponentFactories().end()) made = it->second(ownerComponent);
        }
        if (!made) made = new TComponent(ownerComponent);
        // Watching starts before the handle is bound, so a bound component is always one whose
        // destruction will be reported.
        Watcher().Watch(made);
        obj = static_cast<void*>(static_cast<TObject*>(made));
        // Made for an owner: the script's Free frees it (it leaves its owner
        // and parent), else the owner does.
        if (owner) hold = framework::handles::Hold::Made;
    } else {
        obj = cls->CreateInstance();
    }
    framework::handles::Bind(h, obj, hold);
    return framework::handles::ToVariant(h);
}

// What a script names is read only when it is a regular file (a device
// or a FIFO would be read without end or wait for ever), and by its size,
// which the framework's readers ask of the run's budget first.
constexpr TFileKind kScriptFile = TFileKind::Regular;

// A list filled from a text, a file or a stream as a whole: the run's
// budget is checked as the lines are added, and a list past the bound on
// items is emptied and refused as Add would refuse its next line.
template <class Fill> void FillList(TStrings& List, Fill&& F) {
    // The fill runs first and is counted afterwards, since the number of lines is not known
    // before. A list of exactly kMaxItems lines is kept; one line more empties it.
    F();
    if (static_cast<size_t>(List.Count()) > script_detail::kMaxItems) {
        List.Clear();
        script_detail::TooManyItems();
    }
}

// cls is the class that declares the member, not the class of the object: Add called on a
// TStringList arrives with cls equal to TStrings. m is the member's name in capitals, and indexed
// properties come as NAME.GET or NAME.SET with the index in argument 0 and a new value in argument
// 1. A branch without a result falls through to the Variant(0) at the end.
Variant CallMethod(void* instance, TsxClassRef cls, const std::string& m, TsxMethodHelper* c) {
    auto arg = [c](int i) { return c->GetVParam(i); };
    if (cls == &ObjectClass()) {
        // CREATE is answered before any use of instance, because there is no object yet; the other
        // class branches keep the same order.
        if (m == "CREATE") return Construct(c);
        if (m == "FREE") {
            // Freeing goes through the handle and not through instance, so it also serves XML
            // objects, which Require would refuse, and lets the table act on the hold it recorded
            // in Bind.
            framework::handles::Free(framework::handles::Of(c->ParentValue));
            return Variant(0);
        }
        if (m == "CLASSNAME") {
            // The name comes from the handle's class, because an XML object cannot be asked for
            // its own.
            TsxClassRef real = sxHandleClass(c->ParentValue);
            return Variant(real ? real->Name() : std::string());
        }
    } else if (cls == &PersistentClass()) {
        if (m == "ASSIGN")
            Require<TPersistent>(instance)->Assign(ArgOf<TPersistent>(c, 0, &PersistentClass()));
    } else if (cls == &CollectionClass()) {
        auto* col = Require<TCollection>(instance);
        if (m == "CLEAR")
            col->Clear();
        else if (m == "ITEMS.GET")
            return ObjectResult(col->Items(arg(0).AsInteger()));
    } else if (cls == &ListClass()) {
        auto* list = Require<TList>(instance);
        // For operations that only compare, such as IndexOf and Remove. The value goes through
        // TObject* to void*, the same form in which stored objects are kept, so equal objects
        // compare equal.
        auto item = [&](int i) { return static_cast<void*>(ObjectArg(c, i)); };
        // An item stored by the script: see sxNoteStoredObject.
        auto stored = [&](int i) {
            void* o = item(i);
            // Old entries at the same address are emptied before the caller stores the new one.
            // Done afterwards, the loop would also wipe the entry just added.
            if (sxNoteStoredObject(c->ParentValue, c->GetVParam(i)))
                for (int k = 0; k < list->Count(); ++k)
                    if (list->Items(k) == o) list->SetItems(k, nullptr);
            return o;
        };
        // The bound is tested for the count after the addition and before stored() runs, so a
        // refused call neither notes the object nor touches the list.
        if (m == "ADD" || m == "INSERT") script_detail::CheckItemCount(size_t(list->Count()) + 1);
        if (m == "ADD") return Variant(list->Add(stored(0)));
        if (m == "CLEAR")
            list->Clear();
        else if (m == "DELETE")
            list->Delete(arg(0).AsInteger());
        else if (m == "INDEXOF")
            return Variant(list->IndexOf(item(0)));
        else if (m == "INSERT")
            list->Insert(arg(0).AsInteger(), stored(1));
        else if (m == "REMOVE")
            return Variant(list->Remove(item(0)));
        else if (m == "ITEMS.GET") // borrowed as a string list's objects are
            return sxStoredObjectHandle(c->ParentValue, list->Items(arg(0).AsInteger()));
        else if (m == "ITEMS.SET")
            list->SetItems(arg(0).AsInteger(), stored(1));
    } else if (cls == &StringsClass()) {
        // TStringList declares no Create of its own and arrives here as well. Construct reads the
        // class from the handle, so it still builds a TStringList.
        if (m == "CREATE") return Construct(c);
        auto* s = Require<TStrings>(instance);
        // An object stored by the script: see sxNoteStoredObject.
        auto stored = [&](int i) {
            // Used by the operations that put an object into the list; IndexOfObject takes
            // ObjectArg directly because it stores nothing.
            TObject* o = ObjectArg(c, i);
            if (sxNoteStoredObject(c->ParentValue, c->GetVParam(i))) EmptyStaleEntries(*s, o);
            return o;
        };
        // Only single additions are checked here. Loading and assigning text add many lines at
        // once and are bounded by FillList.
        if (m == "ADD" || m == "ADDOBJECT" || m == "INSERT" || m == "INSERTOBJECT")
            script_detail::CheckItemCount(size_t(s->Count()) + 1);
        if (m == "ADD") return Variant(s->Add(arg(0).AsString()));
        if (m == "ADDOBJECT") return Variant(s->AddObject(arg(0).AsString(), stored(1)));
        if (m == "CLEAR")
            s->Clear();
        else if (m == "DELETE")
            s->Delete(arg(0).AsInteger());
        else if (m == "INDEXOF")
            return Variant(s->IndexOf(arg(0).AsString()));
        else if (m == "INDEXOFNAME")
            return Variant(s->IndexOfName(arg(0).AsString()));
        else if (m == "INDEXOFOBJECT")
            return Variant(s->IndexOfObject(ObjectArg(c, 0)));
        else if (m == "INSERT")
            s->Insert(arg(0).AsInteger(), arg(1).AsString());
        else if (m == "INSERTOBJECT")
            s->InsertObject(arg(0).AsInteger(), arg(1).AsString(), stored(2));
        else if (m == "LOADFROMFILE")
            FillList(*s, [&] {
                // The file is read and split before SetLines is entered, so an exception while
                // reading leaves the old lines in place.
                s->SetLines(
                    framework::TextFileLines(framework::ReadFileBytes(arg(0).AsString(), kScriptFile)));
            });
        else if (m == "SAVETOFILE")
            s->SaveToFile(arg(0).AsString());
        else if (m == "LOADFROMSTREAM")
            FillList(*s, [&] { s->LoadFromStream(StreamArg(c, 0)); });
        else if (m == "SAVETOSTREAM")
            s->SaveToStream(StreamArg(c, 0));
        else if (m == "MOVE")
            s->Move(arg(0).AsInteger(), arg(1).AsInteger());
        else if (m == "NAMES.GET")
            return Variant(s->Names(arg(0).AsInteger()));
        else if (m == "OBJECTS.GET") // the list only borrows them: a freed one is refused, never read
            return sxStoredObjectHandle(c->ParentValue, s->Objects(arg(0).AsInteger()));
        else if (m == "OBJECTS.SET")
            s->SetObjects(arg(0).AsInteger(), stored(1));
        else if (m == "VALUES.GET")
            return Variant(s->Values(arg(0).AsString()));
        else if (m == "VALUES.SET")
            s->SetValues(arg(0).AsString(), arg(1).AsString());
        else if (m == "STRINGS.GET")
            return Variant(s->Strings(arg(0).AsInteger()));
        else if (m == "STRINGS.SET")
            s->SetStrings(arg(0).AsInteger(), arg(1).AsString());
    } else if (cls == &StringListClass()) {
        auto* s = Require<TStringList>(instance);
        if (m == "FIND") {
            int index = 0;
            bool found = s->Find(arg(0).AsString(), index);
            // Index is a var parameter and is written back whether or not the string was found.
            c->SetVParam(1, Variant(index));
            return Variant(found);
        }
        if (m == "SORT") s->Sort();
    } else if (cls == &StreamClass()) {
        auto* st = Require<TStream>(instance);
        if (m == "READ") {
            // Count is a byte count; the text receives the bytes read.
            int64_t count = std::max<int64_t>(0, arg(1).AsInt64());
            // A negative Count has become 0 above. The size is checked before the buffer is
            // allocated, so a huge Count is refused without first taking the memory.
            script_detail::CheckTextSize(static_cast<size_t>(count));
            std::string buffer(static_cast<size_t>(count), '\0');
            int64_t got = st->Read(buffer.data(), count);
            // Cuts the buffer to what arrived: with Count 100 and 30 bytes left in the stream, the
            // script gets a text of 30 bytes and the result 30, not 70 trailing zero bytes.
            buffer.resize(static_cast<size_t>(got));
            c->SetVParam(0, Variant(buffer));
            return Variant(static_cast<int32_t>(got));
        }
        if (m == "WRITE") {
            std::string buffer = arg(0).AsString();
            // Count cannot reach past the text: for "abc" and Count 10, 3 bytes are written. A
            // Count of 0 or less writes nothing and returns 0.
            int64_t count = std::min<int64_t>(arg(1).AsInt64(), static_cast<int64_t>(buffer.size()));
            if (count > 0) sxCheckMemory(static_cast<size_t>(count));
            return Variant(static_cast<int32_t>(count > 0 ? st->Write(buffer.data(), count) : 0));
        }
        if (m == "SEEK") return Variant(static_cast<int32_t>(st->Seek(arg(0).AsInt64(), arg(1).AsInteger())));
        if (m == "COPYFROM") {
            // Count 0 copies the rest of the source.
            TStream& source = StreamArg(c, 0);
            const int64_t count = arg(1).AsInt64();
            // This figure serves the memory check only; CopyFrom gets the count as the script gave
            // it. With Count 0, a source of size 1000 at position 400 is checked for 600 bytes. A
            // position past the end would give a negative rest, which the check takes as 0.
            const int64_t bytes = count > 0 ? count : source.Size() - source.Position();
            sxCheckMemory(static_cast<size_t>(std::max<int64_t>(0, bytes)));
            return Variant(static_cast<long long>(st->CopyFrom(source, count)));
        }
    } else if (cls == &FileStreamClass()) {
        if (m == "CREATE") {
            // Does the work of Construct for a class that needs arguments. The file is opened
            // before Bind, so if opening throws, the handle is never tied to a stream.
            const framework::handles::Handle h = framework::handles::Of(c->ParentValue);
            auto* fs =
                new TFileStream(arg(0).AsString(), static_cast<unsigned>(arg(1).AsInteger()), kScriptFile);
            framework::handles::Bind(h, static_cast<void*>(static_cast<TObject*>(fs)),
                                     framework::handles::Hold::Owned);
            return framework::handles::ToVariant(h);
        }
    } else if (cls == &MemoryStreamClass()) {
        auto* ms = Require<TMemoryStream>(instance);
        if (m == "CLEAR")
            ms->Clear();
        else if (m == "LOADFROMSTREAM")
            ms->LoadFromStream(StreamArg(c, 0));
        else if (m == "LOADFROMFILE") {
            // The file is opened here, and not by name in the memory stream, so that the
            // restriction to regular files applies. The local stream closes it at the end of the
            // block, also when loading throws.
            TFileStream file(arg(0).AsString(), fmOpenRead | fmShareDenyWrite, kScriptFile);
            ms->LoadFromStream(file);
        } else if (m == "SAVETOSTREAM")
            ms->SaveToStream(StreamArg(c, 0));
        else if (m == "SAVETOFILE")
            ms->SaveToFile(arg(0).AsString());
    } else if (cls == &ComponentClass()) {
        // No owner gives nullptr, and Construct then leaves the component owned by its handle.
        // With an owner, the hold is Made instead.
        if (m == "CREATE") return Construct(c, ArgOf<TComponent>(c, 0, &ComponentClass()));
    } else if (cls == &XMLItemClass()) {
        if (m == "CREATE") return Construct(c);
        auto* x = RequireXML<TsxXMLItem>(instance, XMLItemClass());
        if (m == "ADDITEM")
            x->AddItem(XMLArg(c, 0));
        else if (m == "CLEAR")
            x->Clear();
        else if (m == "INSERTITEM")
            x->InsertItem(arg(0).AsInteger(), XMLArg(c, 1));
        else if (m == "ADD")
            return XMLResult(x->Add());
        else if (m == "FIND")
            return Variant(x->Find(arg(0).AsString()));
        else if (m == "FINDITEM")
            return XMLResult(x->FindItem(arg(0).AsString()));
        else if (m == "ROOT")
            return XMLResult(x->Root());
        else if (m == "ITEMS.GET") {
            // Valid indexes run from 0 to Count - 1, so with three children index 3 is already
            // refused. The test comes before Items(i) is called.
            int i = arg(0).AsInteger();
            if (i < 0 || i >= x->Count())
                throw EListError("List index out of bounds (" + std::to_string(i) + ")");
            return XMLResult(x->Items(i));
        } else if (m == "PROP.GET")
            return Variant(x->GetProp(arg(0).AsString()));
        else if (m == "PROP.SET")
            x->SetProp(arg(0).AsString(), arg(1).AsString());
    } else if (cls == &XMLDocumentClass()) {
        if (m == "CREATE") return Construct(c);
        // Both stream operations go through a text held whole in memory: saving builds the
        // complete document before it writes, and loading takes what remains from the stream's
        // current position, not from its start.
        auto* d = RequireXML<TsxXMLDocument>(instance, XMLDocumentClass());
        if (m == "SAVETOFILE")
            d->SaveToFile(arg(0).AsString());
        else if (m == "LOADFROMFILE")
            d->LoadFromFile(arg(0).AsString());
        else if (m == "SAVETOSTREAM")
            StreamArg(c, 0).WriteString(d->SaveToString());
        else if (m == "LOADFROMSTREAM")
            d->LoadFromString(StreamArg(c, 0).ReadRemaining());
    }
    // Reached by procedures, and also by a name that no branch knows: such a call gives 0 and
    // raises no error, so a member declared below without a branch here goes unnoticed.
    return Variant(0);
}

// Reads plain properties, chosen like the members in CallMethod by declaring class and capitalised
// name. The null test comes first, so a missing object is reported even for a property that has no
// branch. Indexed properties do not come here; they are registered with CallMethod.
Variant GetProp(void* instance, TsxClassRef cls, const std::string& p) {
    if (!instance) throw EInvalidPointer("Invalid object reference");
    if (cls == &CollectionClass()) {
        if (p == "COUNT") return Variant(Require<TCollection>(instance)->Count());
    } else if (cls == &ListClass()) {
        if (p == "COUNT") return Variant(Require<TList>(instance)->Count());
    } else if (cls == &StringsClass()) {
        auto* s = Require<TStrings>(instance);
        if (p == "COMMATEXT") return Variant(s->CommaText());
        if (p == "COUNT") return Variant(s->Count());
        if (p == "TEXT") return Variant(s->Text());
    } else if (cls == &StringListClass()) {
        auto* s = Require<TStringList>(instance);
        // The enum goes out as its number, which must agree with the order of the names given to
        // AddEnum in the constructor.
        if (p == "DUPLICATES") return Variant(static_cast<int>(s->Duplicates()));
        if (p == "SORTED") return Variant(s->Sorted());
    } else if (cls == &StreamClass()) {
        auto* st = Require<TStream>(instance);
        if (p == "POSITION") return Variant(static_cast<long long>(st->Position()));
        if (p == "SIZE") return Variant(static_cast<long long>(st->Size()));
    } else if (cls == &ComponentClass()) {
        if (p == "OWNER") return ObjectResult(Require<TComponent>(instance)->Owner());
    } else if (cls == &XMLItemClass()) {
        auto* x = RequireXML<TsxXMLItem>(instance, XMLItemClass());
        // The pointer field holds a number that a script put there through SetProp. It is
        // converted back without being followed.
        if (p == "DATA") // a handle may be kept there
            return framework::handles::ToVariant(
                framework::handles::Handle(static_cast<int64_t>(reinterpret_cast<intptr_t>(x->Data()))));
        if (p == "COUNT") return Variant(x->Count());
        if (p == "NAME") return Variant(x->Name());
        // The topmost element has no parent and answers 0.
        if (p == "PARENT") return x->Parent() ? XMLResult(x->Parent()) : Variant(0);
        if (p == "TEXT") return Variant(x->Text());
    } else if (cls == &XMLDocumentClass()) {
        if (p == "ROOT") return XMLResult(RequireXML<TsxXMLDocument>(instance, XMLDocumentClass())->Root());
    }
    return Variant(0);
}

// Covers the writable plain properties. Count, Size, Owner, Root and Parent are registered without
// a setter and have no branch here.
void SetProp(void* instance, TsxClassRef cls, const std::string& p, const Variant& v) {
    if (!instance) throw EInvalidPointer("Invalid object reference");
    if (cls == &StringsClass()) {
        // Both texts replace the list as a whole, so they pass through FillList and obey the same
        // bound on items as loading a file.
        auto* s = Require<TStrings>(instance);
        if (p == "COMMATEXT")
            FillList(*s, [&] { s->SetCommaText(v.AsString()); });
        else if (p == "TEXT")
            FillList(*s, [&] { s->SetText(v.AsString()); });
    } else if (cls == &StringListClass()) {
        auto* s = Require<TStringList>(instance);
        if (p == "DUPLICATES")
            s->SetDuplicates(static_cast<TDuplicates>(v.AsInteger()));
        else if (p == "SORTED")
            s->SetSorted(v.AsBoolean());
    } else if (cls == &StreamClass()) {
        if (p == "POSITION") Require<TStream>(instance)->SetPosition(v.AsInt64());
    } else if (cls == &XMLItemClass()) {
        auto* x = RequireXML<TsxXMLItem>(instance, XMLItemClass());
        // Data is a number kept for the script; it is never used as an address.
        if (p == "DATA")
            x->SetData(reinterpret_cast<void*>(static_cast<intptr_t>(v.AsInt64())));
        else if (p == "NAME")
            x->SetName(v.AsString());
        else if (p == "TEXT")
            x->SetText(v.AsString());
    }
}

// Runs once per process however many scripts are created; a thread that arrives during the first
// run waits until it is complete. The table receives the addresses of the static objects, so they
// must not be replaced by temporaries. Parents stand before their children in the list.
void RegisterAll() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const ClassInfo* c :
             {&ObjectClass(), &PersistentClass(), &CollectionItemClass(), &CollectionClass(), &ListClass(),
              &StringsClass(), &StringListClass(), &StreamClass(), &FileStreamClass(), &MemoryStreamClass(),
              &ComponentClass(), &XMLItemClass(), &XMLDocumentClass()})
            framework::RegisterClass(c);
    });
}

} // namespace

// Lets a caller register the classes without creating a script module. Repeated calls have no
// further effect.
void sxRegisterClasses() {
    RegisterAll();
}

// Gives the TObject behind a raw instance pointer, or nullptr for null. An address unknown to the
// handle table and an XML object both raise EInvalidCast, before anything is read through the
// pointer.
TObject* sxInstanceObject(void* Instance) {
    if (!Instance) return nullptr;
    if (!HoldsTObject(InstanceClass(Instance))) throw EInvalidCast(SInvalidCast);
    return static_cast<TObject*>(Instance);
}

// Class narrows what is accepted; nullptr accepts whatever class holds a TObject. A value that is
// no handle gives nullptr and not an error, so a caller must decide itself whether nil is allowed.
TObject* sxObjectArg(const Variant& Value, TsxClassRef Class) {
    if (framework::handles::Of(Value) == framework::handles::Handle::None) return nullptr;
    TsxClassRef cls = sxHandleClass(Value);
    // The test must precede the cast below, which would otherwise treat an XML element as a
    // TObject.
    if (!HoldsTObject(cls) || (Class && !cls->InheritsFrom(Class))) throw EInvalidCast(SInvalidCast);
    return static_cast<TObject*>(sxHandleToObject(Value));
}

// A second registration for the same class replaces the first. The factory also builds derived
// classes that have none of their own, and receives nullptr as owner when the script names none.
void sxRegisterComponentFactory(TsxClassRef Class, TsxComponentFactory Factory) {
    ComponentFactories()[Class] = std::move(Factory);
}

// For components made outside a script. The component is watched before its handle is made, so the
// handle is retired when the component is destroyed later.
Variant sxComponentHandle(TComponent* Component) {
    if (!Component) return Variant(0);
    Watcher().Watch(Component);
    return ObjectResult(Component);
}

// These accessors hand out the same addresses the dispatchers compare with, so a class declared
// elsewhere can name its parent by them.
TsxClassRef sxTObjectClass() {
    return &ObjectClass();
}
TsxClassRef sxTPersistentClass() {
    return &PersistentClass();
}
TsxClassRef sxTStringsClass() {
    return &StringsClass();
}
TsxClassRef sxTStringListClass() {
    return &StringListClass();
}
TsxClassRef sxTListClass() {
    return &ListClass();
}
TsxClassRef sxTComponentClass() {
    return &ComponentClass();
}
TsxClassRef sxTStreamClass() {
    return &StreamClass();
}
TsxClassRef sxTsxXMLItemClass() {
    return &XMLItemClass();
}
TsxClassRef sxTsxXMLDocumentClass() {
    return &XMLDocumentClass();
}

// Classes are added parents first, as each names its parent by a string. A member needs both a
// declaration here and a branch in CallMethod, GetProp or SetProp under the same class; the
// declaration alone would compile and answer 0.
TsxClassesRTTI::TsxClassesRTTI(TsxScript* AScript) : TsxRTTIModule(AScript) {
    RegisterAll();
    TsxScript* s = AScript;
    // Scripts pass these numbers straight on to TFileStream and Seek, so they must agree with what
    // those expect. Modes are combined by or: fmOpenReadWrite with fmShareDenyWrite is 2 or 32,
    // giving 34.
    const struct {
        const char* Name;
        int Value;
    } consts[] = {{"fmCreate", 65280},     {"fmOpenRead", 0},        {"fmOpenWrite", 1},
                  {"fmOpenReadWrite", 2},  {"fmShareExclusive", 16}, {"fmShareDenyWrite", 32},
                  {"fmShareDenyNone", 64}, {"soFromBeginning", 0},   {"soFromCurrent", 1},
                  {"soFromEnd", 2}};
    for (const auto& k : consts)
        s->AddConst(k.Name, "Integer", Variant(k.Value));
    s->AddEnum("TDuplicates", "dupIgnore, dupAccept, dupError");
    s->AddEnum("TPrinterOrientation", "poPortrait, poLandscape");

    // One function of each kind serves all the classes below and tells the members apart by class
    // and name.
    TsxCallMethodNewEvent call = CallMethod;
    TsxGetValueEvent get = GetProp;
    TsxSetValueEvent set = SetProp;

    if (TsxClassVariable* c = s->AddClass(&ObjectClass(), "")) {
        c->AddConstructor("constructor Create", call);
        c->AddMethod("procedure Free", call);
        c->AddMethod("function ClassName: String", call);
    }
    if (TsxClassVariable* c = s->AddClass(&PersistentClass(), "TObject"))
        c->AddMethod("procedure Assign(Source: TPersistent)", call);
    // Declares no members of its own; a script uses an item through what TPersistent and TObject
    // offer.
    s->AddClass(&CollectionItemClass(), "TPersistent");
    if (TsxClassVariable* c = s->AddClass(&CollectionClass(), "TPersistent")) {
        c->AddMethod("procedure Clear", call);
        c->AddProperty("Count", "Integer", get);
        // Indexed properties take call and not get, so they reach CallMethod as ITEMS.GET. The
        // final true stands on those properties that have no SET branch there; those registered
        // without it have both.
        c->AddDefaultProperty("Items", "Integer", "TCollectionItem", call, true);
    }
    if (TsxClassVariable* c = s->AddClass(&ListClass(), "TObject")) {
        c->AddMethod("function Add(Item: TObject): Integer", call);
        c->AddMethod("procedure Clear", call);
        c->AddMethod("procedure Delete(Index: Integer)", call);
        c->AddMethod("function IndexOf(Item: TObject): Integer", call);
        c->AddMethod("procedure Insert(Index: Integer; Item: TObject)", call);
        c->AddMethod("function Remove(Item: TObject): Integer", call);
        c->AddProperty("Count", "Integer", get);
        c->AddDefaultProperty("Items", "Integer", "TObject", call);
    }
    if (TsxClassVariable* c = s->AddClass(&StringsClass(), "TPersistent")) {
        c->AddConstructor("constructor Create", call);
        c->AddMethod("function Add(const S: string): Integer", call);
        c->AddMethod("function AddObject(const S: string; AObject: TObject): Integer", call);
        c->AddMethod("procedure Clear", call);
        c->AddMethod("procedure Delete(Index: Integer)", call);
        c->AddMethod("function IndexOf(const S: string): Integer", call);
        c->AddMethod("function IndexOfName(const Name: string): Integer", call);
        c->AddMethod("function IndexOfObject(AObject: TObject): Integer", call);
        c->AddMethod("procedure Insert(Index: Integer; const S: string)", call);
        c->AddMethod("procedure InsertObject(Index: Integer; const S: string; AObject: TObject)", call);
        c->AddMethod("procedure LoadFromFile(const FileName: string)", call);
        c->AddMethod("procedure LoadFromStream(Stream: TStream)", call);
        c->AddMethod("procedure SaveToFile(const FileName: string)", call);
        c->AddMethod("procedure Move(CurIndex, NewIndex: Integer)", call);
        c->AddMethod("procedure SaveToStream(Stream: TStream)", call);
        c->AddProperty("CommaText", "string", get, set);
        c->AddProperty("Count", "Integer", get);
        c->AddIndexProperty("Names", "Integer", "string", call, true);
        c->AddIndexProperty("Objects", "Integer", "TObject", call);
        c->AddIndexProperty("Values", "String", "string", call);
        c->AddDefaultProperty("Strings", "Integer", "string", call);
        c->AddProperty("Text", "string", get, set);
    }
    if (TsxClassVariable* c = s->AddClass(&StringListClass(), "TStrings")) {
        // Index has to stay a var parameter in second place, because the FIND branch writes the
        // result into parameter 1.
        c->AddMethod("function Find(s: String; var Index: Integer): Boolean", call);
        c->AddMethod("procedure Sort", call);
        c->AddProperty("Duplicates", "TDuplicates", get, set);
        c->AddProperty("Sorted", "Boolean", get, set);
    }
    if (TsxClassVariable* c = s->AddClass(&StreamClass(), "TObject")) {
        // Buffer is a var parameter since READ returns the bytes through parameter 0, while Write
        // only takes its text.
        c->AddMethod("function Read(var Buffer: string; Count: Longint): Longint", call);
        c->AddMethod("function Write(Buffer: string; Count: Longint): Longint", call);
        c->AddMethod("function Seek(Offset: Longint; Origin: Word): Longint", call);
        c->AddMethod("function CopyFrom(Source: TStream; Count: Longint): Longint", call);
        c->AddProperty("Position", "Longint", get, set);
        c->AddProperty("Size", "Longint", get);
    }
    if (TsxClassVariable* c = s->AddClass(&FileStreamClass(), "TStream"))
        c->AddConstructor("constructor Create(Filename: String; Mode: Word)", call);
    // No constructor is declared, so Create comes from TObject and Construct uses the creator of
    // the handle's class.
    if (TsxClassVariable* c = s->AddClass(&MemoryStreamClass(), "TStream")) {
        c->AddMethod("procedure Clear", call);
        c->AddMethod("procedure LoadFromStream(Stream: TStream)", call);
        c->AddMethod("procedure LoadFromFile(Filename: String)", call);
        c->AddMethod("procedure SaveToStream(Stream: TStream)", call);
        c->AddMethod("procedure SaveToFile(Filename: String)", call);
    }
    // Name and Tag are absent here because ComponentClass attaches them to the ClassInfo itself.
    if (TsxClassVariable* c = s->AddClass(&ComponentClass(), "TPersistent")) {
        c->AddConstructor("constructor Create(AOwner: TComponent)", call);
        c->AddProperty("Owner", "TComponent", get);
    }
    if (TsxClassVariable* c = s->AddClass(&XMLItemClass(), "TObject")) {
        c->AddConstructor("constructor Create", call);
        c->AddMethod("procedure AddItem(Item: TsxXMLItem)", call);
        c->AddMethod("procedure Clear", call);
        c->AddMethod("procedure InsertItem(Index: Integer; Item: TsxXMLItem)", call);
        c->AddMethod("function Add: TsxXMLItem", call);
        c->AddMethod("function Find(const Name: String): Integer", call);
        c->AddMethod("function FindItem(const Name: String): TsxXMLItem", call);
        c->AddMethod("function Root: TsxXMLItem", call);
        c->AddProperty("Data", "Integer", get, set);
        c->AddProperty("Count", "Integer", get);
        c->AddDefaultProperty("Items", "Integer", "TsxXMLItem", call, true);
        c->AddIndexProperty("Prop", "String", "String", call);
        c->AddProperty("Name", "String", get, set);
        c->AddProperty("Parent", "TsxXMLItem", get);
        c->AddProperty("Text", "String", get, set);
    }
    if (TsxClassVariable* c = s->AddClass(&XMLDocumentClass(), "TObject")) {
        c->AddConstructor("constructor Create", call);
        c->AddMethod("procedure SaveToStream(Stream: TStream)", call);
        c->AddMethod("procedure LoadFromStream(Stream: TStream)", call);
        c->AddMethod("procedure SaveToFile(const FileName: String)", call);
        c->AddMethod("procedure LoadFromFile(const FileName: String)", call);
        c->AddProperty("Root", "TsxXMLItem", get);
    }
}

namespace script_detail {
// The caller owns the module returned.
std::unique_ptr<TsxRTTIModule> CreateClassesModule(TsxScript* script) {
    return std::make_unique<TsxClassesRTTI>(script);
}
} // namespace script_detail
