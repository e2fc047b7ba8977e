// String lists: an ordered list of texts, each with an optional object, with
// name=value access, delimited and line-broken text forms, sorting and files.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Classes.h"

class TStream;

// Raised for a bad index ("List index out of bounds (%d)"), a duplicate in a
// sorted list with dupError, or Insert/Put on a sorted list.
MT_DECLARE_EXCEPTION(EStringListError, EListError);

enum TDuplicates { dupIgnore, dupAccept, dupError };

// The abstract list: storage comes from a descendant (Get, Put, GetObject,
// PutObject, GetCount, Insert, Delete, Clear); everything else is built on
// those. Texts are UTF-8; files and streams are read as UTF-8, UTF-16 with a
// byte-order mark, or code page 1252 when the bytes are not valid UTF-8, and
// written as UTF-8. Not thread-safe.
class TStrings : public TPersistent {
public:
    const char* ClassName() const noexcept override { return "TStrings"; }

    // ---- Storage (descendants)
    virtual int Count() const = 0;
    virtual std::string Get(int Index) const = 0;
    virtual void Put(int Index, const std::string& S);
    virtual TObject* GetObject(int Index) const = 0;
    virtual void PutObject(int Index, TObject* AObject) = 0;
    virtual void Insert(int Index, const std::string& S) = 0;
    virtual void InsertObject(int Index, const std::string& S, TObject* AObject);
    virtual void Delete(int Index) = 0;
    virtual void Clear() = 0;

    // ---- Adding and finding
    virtual int Add(const std::string& S);
    virtual int AddObject(const std::string& S, TObject* AObject);
    void AddStrings(const TStrings& Strings);
    void Append(const std::string& S) { Add(S); }
    // Index of the first line equal to S (case-insensitive unless the list is
    // case-sensitive), or -1.
    virtual int IndexOf(const std::string& S) const;
    int IndexOfName(const std::string& Name) const;
    int IndexOfObject(const TObject* AObject) const;
    virtual void Move(int CurIndex, int NewIndex);
    virtual void Exchange(int Index1, int Index2);
    void Assign(const TPersistent* Source) override;
    bool Equals(const TStrings& Other) const;

    // ---- Indexed access
    std::string Strings(int Index) const { return Get(Index); }
    void SetStrings(int Index, const std::string& S) { Put(Index, S); }
    std::string operator[](int Index) const { return Get(Index); }
    TObject* Objects(int Index) const { return GetObject(Index); }
    void SetObjects(int Index, TObject* AObject) { PutObject(Index, AObject); }

    // ---- Name=value lines (separator NameValueSeparator, "=" by default)
    // The part before the first separator; "" for a line without one.
    std::string Names(int Index) const;
    // The part after "Name=" of the first line with that name; "" when none.
    std::string Values(const std::string& Name) const;
    // Replaces the line of that name or adds one; an empty value deletes it.
    void SetValues(const std::string& Name, const std::string& Value);
    // The part after the first separator; "" for a line without one.
    std::string ValueFromIndex(int Index) const;
    void SetValueFromIndex(int Index, const std::string& Value);
    char NameValueSeparator() const { return FNameValueSeparator; }
    void SetNameValueSeparator(char Value) { FNameValueSeparator = Value; }

    // ---- Text forms
    // Every line followed by LineBreak (CR LF by default).
    std::string Text() const;
    // Splits at CR LF, LF or CR; a final line break adds no empty line.
    void SetText(const std::string& Value);
    const std::string& LineBreak() const { return FLineBreak; }
    void SetLineBreak(const std::string& Value) { FLineBreak = Value; }

    // Lines joined by Delimiter; a line holding the quote character, the
    // delimiter or (unless StrictDelimiter) a blank or control character is
    // quoted with QuoteChar, inner quotes doubled. A single empty line gives
    // two quote characters.
    std::string DelimitedText() const;
    // Parses such a text: outside quotes, blanks and control characters also
    // separate pieces unless StrictDelimiter; a quoted piece may hold the
    // delimiter, a doubled quote stands for one; a trailing delimiter adds an
    // empty last piece.
    void SetDelimitedText(const std::string& Value);
    // DelimitedText with ',' and '"' and without StrictDelimiter.
    std::string CommaText() const;
    void SetCommaText(const std::string& Value);
    char Delimiter() const { return FDelimiter; }
    void SetDelimiter(char Value) { FDelimiter = Value; }
    char QuoteChar() const { return FQuoteChar; }
    void SetQuoteChar(char Value) { FQuoteChar = Value; }
    bool StrictDelimiter() const { return FStrictDelimiter; }
    void SetStrictDelimiter(bool Value) { FStrictDelimiter = Value; }

    // ---- Files and streams (raise the stream errors)
    // The lines of the text file (framework::TextFileLines).
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName) const;
    // Reads from the stream's position to its end, as LoadFromFile.
    void LoadFromStream(TStream& Stream);
    void SaveToStream(TStream& Stream) const;
    // Clears the list and adds the lines, inside one update bracket.
    void SetLines(const std::vector<std::string>& Lines);

    // ---- Change notification
    // OnChanging/OnChange fire around every change, or once around a
    // BeginUpdate ... EndUpdate bracket.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }
    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

    // Text comparison the list uses (IndexOf, IndexOfName, Find, Sort).
    virtual int CompareStrings(const std::string& S1, const std::string& S2) const;

protected:
    virtual void Changed();
    virtual void Changing();
    [[noreturn]] static void IndexError(int Index);

private:
    std::string FLineBreak = "\r\n";
    char FNameValueSeparator = '=';
    char FDelimiter = ',';
    char FQuoteChar = '"';
    bool FStrictDelimiter = false;
    int FUpdateCount = 0;
};

class TStringList;
// Compares the lines at Index1 and Index2: <0, 0 or >0.
using TStringListSortCompare = std::function<int(TStringList* List, int Index1, int Index2)>;

// The list of texts held in memory. Objects are borrowed pointers unless
// OwnsObjects is set: then the list deletes an object when its line is
// deleted, the list is cleared or destroyed, or another object replaces it.
class TStringList : public TStrings {
public:
    TStringList() = default;
    explicit TStringList(bool AOwnsObjects) : FOwnsObjects(AOwnsObjects) {}
    ~TStringList() override;

    const char* ClassName() const noexcept override { return "TStringList"; }

    int Count() const override { return static_cast<int>(FItems.size()); }
    std::string Get(int Index) const override;
    // Raises EStringListError "Operation not allowed on sorted list" while
    // Sorted.
    void Put(int Index, const std::string& S) override;
    TObject* GetObject(int Index) const override;
    void PutObject(int Index, TObject* AObject) override;
    // Raises EStringListError "Operation not allowed on sorted list" while
    // Sorted.
    void Insert(int Index, const std::string& S) override;
    void InsertObject(int Index, const std::string& S, TObject* AObject) override;
    void Delete(int Index) override;
    void Clear() override;
    void Exchange(int Index1, int Index2) override;

    // While Sorted, adds at its place: dupIgnore returns the existing index
    // and adds nothing, dupError raises EStringListError "String list does
    // not allow duplicates", dupAccept adds after equal lines.
    int Add(const std::string& S) override;
    // As Add; when dupIgnore finds the line already there, the object is not
    // stored (and stays the caller's).
    int AddObject(const std::string& S, TObject* AObject) override;
    void Move(int CurIndex, int NewIndex) override;
    int IndexOf(const std::string& S) const override;

    // Binary search: true when S is found (Index is then the first equal
    // line), otherwise Index is where S would be inserted. Meaningful only on
    // a sorted list.
    bool Find(const std::string& S, int& Index) const;
    // Stable sort by CompareStrings, or by the given comparison.
    virtual void Sort();
    virtual void CustomSort(const TStringListSortCompare& Compare);

    bool Sorted() const { return FSorted; }
    // Turning Sorted on sorts the list at once.
    void SetSorted(bool Value);
    // Applies to later additions; existing lines are not checked.
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool Value);
    bool OwnsObjects() const { return FOwnsObjects; }
    void SetOwnsObjects(bool Value) { FOwnsObjects = Value; }

    int CompareStrings(const std::string& S1, const std::string& S2) const override;

private:
    struct Item {
        std::string text;
        TObject* object = nullptr;
    };
    void CheckIndex(int Index) const;
    void InsertItem(int Index, const std::string& S, TObject* AObject);
    void FreeObject(TObject* AObject);

    std::vector<Item> FItems;
    bool FSorted = false;
    TDuplicates FDuplicates = dupIgnore;
    bool FCaseSensitive = false;
    bool FOwnsObjects = false;
};

// Dest takes the lines (and objects) of source.
void AssignStrings(const TStrings& source, TStrings& dest);

namespace framework {
// Decodes the bytes of a text file: a UTF-16 byte-order mark decides;
// otherwise (after a UTF-8 mark, if any) UTF-8 when the bytes are valid
// UTF-8, else code page 1252. The result is valid UTF-8.
std::string DecodeTextFile(const std::string& bytes);
// Lines end at CR, LF or U+2028 (the line separator); after each, one CR,
// then one LF, then one U+2028 are passed over, so a final break adds no
// empty line and two breaks in a row make one.
std::vector<std::string> SplitTextLines(std::string_view text);
// The lines of a text file, decoded as DecodeTextFile says: the one rule by
// which string lists and the report's wide string lists read files.
std::vector<std::string> TextFileLines(const std::string& bytes);
} // namespace framework
