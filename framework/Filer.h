// Component form data: the binary stream in which components keep their
// stored properties (published ones and those a class defines itself), with
// the writer that produces it and the reader that restores it.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/Classes.h"
#include "framework/Variant.h"

class TStream;
class TStrings;
class TFiler;
class TReader;
class TWriter;

// The tag byte in front of every value of the stream.
enum TValueType : std::uint8_t {
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,
    vaSet = 11,
    vaLString = 12,
    vaNil = 13,
    vaCollection = 14,
    vaSingle = 15,
    vaCurrency = 16,
    vaDate = 17,
    vaWString = 18,
    vaInt64 = 19,
    vaUTF8String = 20,
    vaDouble = 21,
};

// An object whose properties go into form data. DefinePublished declares the
// properties every instance of the class stores (in declaration order, each
// with its stored rule); DefineProperties those a class computes or keeps in
// a form of its own ("ParamData", "EncryptedPassword"). The writer writes
// the published ones first, then the defined ones; the reader finds a stored
// name among both.
class IStreamedProperties {
public:
    virtual ~IStreamedProperties() = default;
    virtual void DefinePublished(TFiler&) {}
    virtual void DefineProperties(TFiler&) {}
};

// ---------------------------------------------------------------------------
// Named methods: events are kept in form data as the name of the method
// they call, looked up in the method table of the form's root.
// ---------------------------------------------------------------------------

// The handler an event holds when it was bound by name: it calls the method
// and keeps its name, which is what the writer stores. A handler assigned
// by code (a plain lambda) has no name and cannot be stored.
template <class Sig> struct TNamedMethod;
template <class R, class... A> struct TNamedMethod<R(A...)> {
    std::string Name;
    std::function<R(A...)> Method;
    R operator()(A... Args) const { return Method(std::forward<A>(Args)...); }
};

// The method name an event is bound to; empty when it holds no handler or
// one that was not bound by name.
template <class Sig> std::string MethodNameOf(const std::function<Sig>& Event) {
    if (const auto* named = Event.template target<TNamedMethod<Sig>>()) return named->Name;
    return std::string();
}

// The methods a root component (a form, a data module) offers to the events
// of its components, by name (ignoring case). A root that has methods
// derives from this table; the reader binds stored event names through it
// and the writer stores only names it finds there. Names are identifiers
// (at most 255 characters). AddMethod raises EComponentError for a bad or
// taken name; MethodByName raises it for an unknown name or a method of
// another kind.
class TMethodTable {
public:
    virtual ~TMethodTable() = default;

    template <class Sig> void AddMethod(const std::string& Name, std::function<Sig> Method) {
        AddAnyMethod(Name, std::any(std::move(Method)));
    }
    // The named method as a handler for an event of its kind.
    template <class Sig> std::function<Sig> MethodByName(const std::string& Name) const {
        const std::any* method = FindMethod(Name);
        if (!method) throw EComponentError("Method " + Name + " not found");
        const auto* fn = std::any_cast<std::function<Sig>>(method);
        if (!fn) throw EComponentError("Method " + Name + " does not fit this event");
        return TNamedMethod<Sig>{MethodName(Name), *fn};
    }
    // The method of that name (type-erased), or null.
    const std::any* FindMethod(const std::string& Name) const;
    // The name as it was registered.
    std::string MethodName(const std::string& Name) const;
    int MethodCount() const { return static_cast<int>(FMethods.size()); }

private:
    void AddAnyMethod(const std::string& Name, std::any Method);
    std::vector<std::pair<std::string, std::any>> FMethods;
};

// A root component for forms of non-visual components (connections,
// queries, data sources) with the methods their events call.
class TDataModule : public TComponent, public TMethodTable {
public:
    explicit TDataModule(TComponent* Owner) : TComponent(Owner) {}
    const char* ClassName() const noexcept override { return "TDataModule"; }
};

// ---------------------------------------------------------------------------
// Component classes by name: the reader creates a stored component that its
// owner does not have yet from the class registered under the stored class
// name. The factory makes an instance owned by Owner (none when Owner is
// null). Registration is process-wide and may happen on any thread; a name
// registered again takes the new factory.
// ---------------------------------------------------------------------------
using TComponentFactory = std::function<std::unique_ptr<TComponent>(TComponent* Owner)>;
void RegisterComponentClass(const std::string& ClassName, TComponentFactory Factory);
template <class T> void RegisterComponentClass(const std::string& ClassName) {
    RegisterComponentClass(ClassName, [](TComponent* Owner) -> std::unique_ptr<TComponent> {
        return std::make_unique<T>(Owner);
    });
}
// The factory of a registered class (ignoring case), or an empty function.
TComponentFactory FindComponentClass(const std::string& ClassName);

// What a class sees while it is written or read: it declares each property
// with a reader, a writer and whether there is something to write, and the
// filer calls the one that applies. Nested objects (an options object, a
// string list) are declared with DefineObject and stored under dotted names
// ("Options.QuoteNames", "SQL.Strings").
class TFiler {
public:
    using TReaderProc = std::function<void(TReader&)>;
    using TWriterProc = std::function<void(TWriter&)>;
    using TStreamProc = std::function<void(TStream&)>;

    virtual ~TFiler() = default;

    virtual void DefineProperty(const std::string& Name, const TReaderProc& ReadData,
                                const TWriterProc& WriteData, bool HasData) = 0;
    // A property whose reader takes its whole value from the stream before
    // it changes anything, and changes nothing while the reader is only
    // checking (TReader::Checking). Its reader then runs in the checking
    // pass too, so a value it cannot take is found before the component is
    // touched.
    virtual void DefineCheckedProperty(const std::string& Name, const TReaderProc& ReadData,
                                       const TWriterProc& WriteData, bool HasData) = 0;
    // A property kept as raw bytes (vaBinary) that the class reads from and
    // writes to a stream of its own.
    virtual void DefineBinaryProperty(const std::string& Name, const TStreamProc& ReadData,
                                      const TStreamProc& WriteData, bool HasData) = 0;
    // A persistent object owned by the instance whose own properties are
    // stored under "Name.".
    virtual void DefineObject(const std::string& Name, TPersistent* Object) = 0;
    // A string list stored as "Name.Strings", written when it has lines.
    void DefineStrings(const std::string& Name, TStrings& Strings);

    // A reference to another component of the same root, stored (when set)
    // as that component's name. Reading resolves the name once the whole
    // form is in, among the root's components and those the form creates,
    // and calls Set before any component hears Loaded. A name that resolves
    // to nothing, or to a component the property does not take (Accepts),
    // fails the reader's checking pass. Writing a reference to a component
    // that is not the root's own, or has no name, raises EWriteError.
    void DefineReference(const std::string& Name, TComponent* Current,
                         const std::function<bool(TComponent*)>& Accepts,
                         const std::function<void(TComponent*)>& Set);
    template <class T>
    void DefineReference(const std::string& Name, T* Current, const std::function<void(T*)>& Set) {
        DefineReference(
            Name, static_cast<TComponent*>(Current),
            [](TComponent* c) { return dynamic_cast<T*>(c) != nullptr; },
            [Set](TComponent* c) { Set(dynamic_cast<T*>(c)); });
    }

    // An event stored (when assigned) as the name of the method it calls.
    // Reading binds the stored name through the root's method table; a name
    // the table does not have, or a method of another kind, fails the
    // reader's checking pass. Writing a handler that was not bound by name,
    // or whose name the root does not have, raises EWriteError.
    template <class Sig>
    void DefineEvent(const std::string& Name, const std::function<Sig>& Current,
                     const std::function<void(std::function<Sig>)>& Set) {
        DefineEventBinding(
            Name, static_cast<bool>(Current), MethodNameOf(Current),
            [](const std::any& m) { return std::any_cast<std::function<Sig>>(&m) != nullptr; },
            [Set](const std::string& method, const std::any* m) {
                if (!m)
                    Set(nullptr);
                else
                    Set(TNamedMethod<Sig>{method, *std::any_cast<std::function<Sig>>(m)});
            });
    }
    template <class Sig> void DefineEvent(const std::string& Name, std::function<Sig>& Event) {
        DefineEvent<Sig>(Name, Event, [&Event](std::function<Sig> v) { Event = std::move(v); });
    }

protected:
    // The two kinds above without their types: Fits tells whether a method
    // suits the event; Bind binds the named method, or clears the event when
    // given no method.
    virtual void DefineEventBinding(const std::string& Name, bool Assigned, const std::string& MethodName,
                                    const std::function<bool(const std::any&)>& Fits,
                                    const std::function<void(const std::string&, const std::any*)>& Bind) = 0;
    virtual void DefineReferenceBinding(const std::string& Name, TComponent* Current,
                                        const std::function<bool(TComponent*)>& Accepts,
                                        const std::function<void(TComponent*)>& Set) = 0;

public:
    // The inherited form the instance is compared with (none here: every
    // form is written whole).
    TPersistent* Ancestor() const { return FAncestor; }

protected:
    TPersistent* FAncestor = nullptr;
};

// Writes components into a stream. Raises EWriteError for a value that has
// no stored form ("Unsupported variant type for form data: %s") and the
// stream's errors. Used by one thread.
class TWriter : public TFiler {
public:
    explicit TWriter(TStream& Stream) : FStream(Stream) {}

    // The form-data signature, the component (class name, name, properties)
    // and the named components it owns, each with theirs.
    void WriteRootComponent(TComponent& Root);
    void WriteComponent(TComponent& Component);
    // The stored properties of a streamed object, published ones first;
    // the caller ends the list (WriteListEnd).
    void WriteProperties(TPersistent& Instance);
    void WriteProperties(IStreamedProperties& Instance);

    void DefineProperty(const std::string& Name, const TReaderProc& ReadData, const TWriterProc& WriteData,
                        bool HasData) override;
    void DefineCheckedProperty(const std::string& Name, const TReaderProc& ReadData,
                               const TWriterProc& WriteData, bool HasData) override;
    void DefineBinaryProperty(const std::string& Name, const TStreamProc& ReadData,
                              const TStreamProc& WriteData, bool HasData) override;
    void DefineObject(const std::string& Name, TPersistent* Object) override;

    // ---- Values
    void WriteValue(TValueType Value);
    void WriteListBegin() { WriteValue(vaList); }
    void WriteListEnd() { WriteValue(vaNull); }
    // The smallest of vaInt8, vaInt16, vaInt32 and vaInt64 that holds it.
    void WriteInteger(std::int64_t Value);
    void WriteBoolean(bool Value) { WriteValue(Value ? vaTrue : vaFalse); }
    // UTF-8 text: vaString or vaLString when it is plain ASCII, otherwise
    // vaUTF8String, so every character comes back as it was.
    void WriteString(const std::string& Value);
    void WriteIdent(const std::string& Ident);
    // A double as the 10-byte extended value.
    void WriteFloat(double Value);
    void WriteSingle(float Value);
    void WriteCurrency(Currency Value);
    void WriteDate(TDateTime Value);
    void WriteBinary(const std::string& Bytes);
    void WriteSet(const std::vector<std::string>& Names);
    // Empty is vaNil and Null vaNull; numbers, money, dates, Booleans and
    // text in their own forms; a packed decimal or a time stamp as its text;
    // a byte array as vaBinary.
    void WriteVariant(const Variant& Value);
    // vaCollection, then each item's properties as a list, then the end.
    void WriteCollection(TCollection& Collection);

    // A length-prefixed name (at most 255 bytes).
    void WriteStr(const std::string& Value);

protected:
    void DefineEventBinding(const std::string& Name, bool Assigned, const std::string& MethodName,
                            const std::function<bool(const std::any&)>& Fits,
                            const std::function<void(const std::string&, const std::any*)>& Bind) override;
    void DefineReferenceBinding(const std::string& Name, TComponent* Current,
                                const std::function<bool(TComponent*)>& Accepts,
                                const std::function<void(TComponent*)>& Set) override;

private:
    void WriteBytes(const void* Data, std::size_t Count);
    [[noreturn]] void PropertyError(const std::string& Name, const std::string& Reason) const;
    TStream& FStream;
    std::string FPrefix;         // dotted path of the nested object being written
    TComponent* FRoot = nullptr; // the form's root: references and methods are its own
    std::string FComponentName;  // for messages
};

// Reads components from a stream into existing instances, creating the
// stored components their owners do not have yet.
//
// ReadRootComponent first walks the whole component without changing it:
// a stream that ends early, a value tag that does not exist, a property the
// instance does not have, a child of a class that is not registered
// ("Class X not found"), children or values nested more than 128 levels
// deep, a reference to a component the form does not have or a method the
// root does not have raise EReadError, and the component is
// left exactly as it was. (A child to be created is checked on a stand-in
// instance of its class that no one owns.) Only then are the values
// applied, between BeginLoading and EndLoading: missing children are
// created (owned by the component they are stored under), references are
// resolved once every component is read, and then Loaded runs once for each
// component, the root first. A value of the wrong kind found while applying
// also raises EReadError ("Error reading <name>.<property>: <reason>"); the
// children created by that read are then freed again.
class TReader : public TFiler {
public:
    explicit TReader(TStream& Stream) : FStream(Stream) {}

    void ReadRootComponent(TComponent& Root);

    void DefineProperty(const std::string& Name, const TReaderProc& ReadData, const TWriterProc& WriteData,
                        bool HasData) override;
    void DefineCheckedProperty(const std::string& Name, const TReaderProc& ReadData,
                               const TWriterProc& WriteData, bool HasData) override;
    void DefineBinaryProperty(const std::string& Name, const TStreamProc& ReadData,
                              const TStreamProc& WriteData, bool HasData) override;
    void DefineObject(const std::string& Name, TPersistent* Object) override;

    // True during the first pass, which reads without changing anything.
    bool Checking() const { return FChecking; }

    // ---- Values
    TValueType NextValue();
    TValueType ReadValue();
    // The zero byte that ends a list. Checked as a raw byte: in a property
    // list the next byte may be the length of a name, which need not be a
    // value tag (a name of more than 21 characters).
    bool EndOfList();
    void ReadListBegin() { CheckValue(vaList); }
    void ReadListEnd() { CheckValue(vaNull); }
    std::int64_t ReadInteger();
    bool ReadBoolean();
    std::string ReadString();
    std::string ReadIdent();
    double ReadFloat();
    Currency ReadCurrency();
    TDateTime ReadDate();
    std::vector<std::string> ReadSet();
    Variant ReadVariant();
    // The items of a collection (the vaCollection tag already read): the
    // collection is cleared and each stored item added with its properties.
    void ReadCollection(TCollection& Collection);
    // The stored properties of an object read on its own (not a component),
    // up to and including the end of the list; applied as they are read.
    void ReadProperties(IStreamedProperties& Instance);
    // Passes over one value of any kind. Lists and collections nested more
    // than 128 deep are a read error.
    void SkipValue();
    std::string ReadStr();

protected:
    void DefineEventBinding(const std::string& Name, bool Assigned, const std::string& MethodName,
                            const std::function<bool(const std::any&)>& Fits,
                            const std::function<void(const std::string&, const std::any*)>& Bind) override;
    void DefineReferenceBinding(const std::string& Name, TComponent* Current,
                                const std::function<bool(TComponent*)>& Accepts,
                                const std::function<void(TComponent*)>& Set) override;

private:
    // A stored reference waiting for the whole form: while checking, the
    // test it must pass; while applying, the setter it goes to.
    struct TFixup {
        std::string Target;  // the stored component name
        std::string Context; // "<component>.<property>", for messages
        std::function<bool(TComponent*)> Accepts;
        std::function<void(TComponent*)> Set;
    };
    void ResolveFixups();
    TComponent* FindStoredComponent(const std::string& Name) const;
    void CheckValue(TValueType Expected);
    void ReadDefined(const std::string& Name, const TReaderProc& ReadData, bool ReadsWhileChecking);
    void ReadBytes(void* Data, std::size_t Count);
    // SkipValue of a value nested Depth lists or collections deep.
    void SkipValueAt(int Depth);
    std::int64_t ReadIntegerOf(TValueType Type);
    std::string ReadStringOf(TValueType Type);
    // One stored property of Instance: the name is read, then the value is
    // applied (or, while checking, skipped after its name was found).
    void ReadProperty(TPersistent& Instance);
    void ReadPropertyOf(IStreamedProperties* Instance);
    void ReadComponentBody(TComponent& Component, bool Checking, int Depth);
    bool DispatchProperty(IStreamedProperties* Streamed, const std::string& Path);
    [[noreturn]] void PropertyError(const std::string& Reason) const;

    TStream& FStream;
    std::string FPropName;            // the name (within the current object) being looked up
    TPersistent* FNested = nullptr;   // the nested object found for the next path step
    bool FFound = false;              // the looked-up name was declared
    bool FWantObject = false;         // looking for the nested object of a dotted name
    bool FChecking = false;           // first pass: structure and names only
    std::string FComponentName;       // for messages
    std::string FFullPropName;        // for messages
    std::vector<TComponent*> FLoaded; // components whose loading ends with the form
    TComponent* FRoot = nullptr;      // the form's root
    // The root and its stored children by their stored names, for
    // references (stand-ins while checking).
    std::vector<std::pair<std::string, TComponent*>> FStored;
    std::vector<TFixup> FFixups;
    std::vector<std::unique_ptr<TComponent>> FStandIns; // checking pass only
    std::vector<TComponent*> FCreated;                  // applying pass
};
