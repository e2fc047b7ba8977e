// Component form data: the binary stream in which components keep their
// stored properties (published ones and those a class defines itself), with
// the writer that produces it and the reader that restores it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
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

private:
    void WriteBytes(const void* Data, std::size_t Count);
    TStream& FStream;
    std::string FPrefix; // dotted path of the nested object being written
};

// Reads components from a stream into existing instances.
//
// ReadRootComponent first walks the whole component without changing it:
// a stream that ends early, a value tag that does not exist, a property the
// instance does not have or a child it does not own raise EReadError, and
// the component is left exactly as it was. Only then are the values
// applied, between BeginLoading and EndLoading (so Loaded runs once at the
// end). A value of the wrong kind found while applying also raises
// EReadError ("Error reading <name>.<property>: <reason>").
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
    // Passes over one value of any kind.
    void SkipValue();
    std::string ReadStr();

private:
    void CheckValue(TValueType Expected);
    void ReadDefined(const std::string& Name, const TReaderProc& ReadData, bool ReadsWhileChecking);
    void ReadBytes(void* Data, std::size_t Count);
    std::int64_t ReadIntegerOf(TValueType Type);
    std::string ReadStringOf(TValueType Type);
    // One stored property of Instance: the name is read, then the value is
    // applied (or, while checking, skipped after its name was found).
    void ReadProperty(TPersistent& Instance);
    void ReadPropertyOf(IStreamedProperties* Instance);
    void ReadComponentBody(TComponent& Component, bool Checking);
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
};
