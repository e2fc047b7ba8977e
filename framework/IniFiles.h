// INI files: sections of key=value lines, read and written by name while the
// file's other lines, comments and order stay as they were.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/Classes.h"

class TStrings;
namespace framework_detail {
class IniDocument;
}

// What an INI file accepts:
// - "[Section]" lines open a section; names are compared ignoring case, as
//   are keys. A header without its "]" still opens the section (and is
//   reported).
// - "key=value" lines; blanks around key and value are dropped, and one pair
//   of matching quotes around a value is removed. A value written with
//   leading or trailing blanks is stored in double quotes so it reads back
//   whole.
// - Blank lines and comments starting with ';' or '#'.
// Any other line, a key=value line before the first section and a line with
// an empty key are kept in the file untouched, ignored by the reads and
// listed in Problems() ("line N: ..."), so a caller can show them; reading
// never fails because of them.
//
// A missing file reads as empty: every read returns its default. Files are
// read as UTF-8, as UTF-16 with a byte-order mark, or as code page 1252 when
// not valid UTF-8; they are written back in code page 1252 when they were
// read so, every character fits and the bytes cannot be taken for UTF-8,
// otherwise in UTF-8. Files are replaced
// through a temporary file, so a failed write leaves the old file whole;
// write failures raise EFCreateError.
//
// One object is used by one thread at a time.
class TCustomIniFile : public TObject {
public:
    explicit TCustomIniFile(const std::string& FileName);
    ~TCustomIniFile() override;
    const char* ClassName() const noexcept override { return "TCustomIniFile"; }

    const std::string& FileName() const { return FFileName; }

    // ---- Reading
    std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default);
    // Decimal, "$" or "0x" hexadecimal, within 32 bits; anything else (a
    // word, "12abc", an empty value) gives the Default, as the framework's
    // INI files do.
    int ReadInteger(const std::string& Section, const std::string& Ident, int Default);
    // A non-zero integer is true, 0 false; "true"/"false" in any case are
    // accepted too; anything else gives the Default.
    bool ReadBool(const std::string& Section, const std::string& Ident, bool Default);
    // A decimal number with '.' or ',' as decimal separator; anything else
    // gives the Default.
    double ReadFloat(const std::string& Section, const std::string& Ident, double Default);
    bool SectionExists(const std::string& Section);
    bool ValueExists(const std::string& Section, const std::string& Ident);
    // Clear Strings, then fill it with the section's keys / the section names
    // / the section's "key=value" lines, in file order.
    void ReadSection(const std::string& Section, TStrings& Strings);
    void ReadSections(TStrings& Strings);
    void ReadSectionValues(const std::string& Section, TStrings& Strings);

    // ---- Writing
    // Replaces the key's value in place, or adds the key at the end of its
    // section, or adds the section at the end of the file.
    void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);
    void WriteInteger(const std::string& Section, const std::string& Ident, int Value);
    // Stored as "1" or "0".
    void WriteBool(const std::string& Section, const std::string& Ident, bool Value);
    // Stored with '.' and as many digits as the value needs to read back
    // exactly.
    void WriteFloat(const std::string& Section, const std::string& Ident, double Value);
    // Removes the section's header and every line up to the next section.
    void EraseSection(const std::string& Section);
    void DeleteKey(const std::string& Section, const std::string& Ident);
    // Writes pending changes to the file (TMemIniFile); TIniFile writes at
    // once and has nothing pending.
    virtual void UpdateFile() = 0;

    // Lines the last read of the file could not use, as "line N: reason:
    // text".
    std::vector<std::string> Problems();

protected:
    // Brings the document up to date before an operation.
    virtual void BeforeAccess() {}
    // Called after every change.
    virtual void AfterChange() {}
    void LoadFromDisk();
    void SaveToDisk();

    std::string FFileName;
    std::unique_ptr<framework_detail::IniDocument> FDocument;
};

// Reads and writes the file on every call, as the system's profile functions
// do: every read sees the file as it is now, every write is on disk when the
// call returns.
class TIniFile : public TCustomIniFile {
public:
    explicit TIniFile(const std::string& FileName);
    const char* ClassName() const noexcept override { return "TIniFile"; }
    void UpdateFile() override {}

protected:
    void BeforeAccess() override { LoadFromDisk(); }
    void AfterChange() override { SaveToDisk(); }
};

// Reads the whole file once when created and keeps changes in memory until
// UpdateFile writes them.
class TMemIniFile : public TCustomIniFile {
public:
    explicit TMemIniFile(const std::string& FileName);
    const char* ClassName() const noexcept override { return "TMemIniFile"; }
    void UpdateFile() override { SaveToDisk(); }

    // Forgets every line.
    void Clear();
    // The whole content as lines; replaces the whole content.
    void GetStrings(TStrings& List);
    void SetStrings(const TStrings& List);
};
