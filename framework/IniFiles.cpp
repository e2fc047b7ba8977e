// INI files over a document of lines that keeps everything it does not change.
#include "framework/IniFiles.h"
#include "framework/NumberFormat.h"
#include "platform/Files.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "framework/Streams.h"
#include "framework/Strings.h"
#include "framework/Text.h"

namespace framework_detail {

// The lines of an INI file, each classified once when read or written.
class IniDocument {
public:
    // Bad covers lines that are kept but never matched by a lookup, such as text without "=", a
    // line with an empty key, or a key before the first section.
    enum class Kind { Blank, Comment, Section, Key, Bad };
    struct Line {
        std::string raw;
        // raw is what gets written back, so an untouched line keeps its spacing and quotes. name
        // and value are the trimmed, unquoted forms used for lookups and reads. A changed line
        // must go through Classify again so that the two views agree.
        Kind kind = Kind::Blank;
        std::string name; // section name or key
        std::string value;
    };

    std::vector<Line> lines;
    // Rebuilt by SetLines, so the entries describe the last load or SetStrings and are not updated
    // by later writes.
    std::vector<std::string> problems;
    // Set when the loaded bytes were neither UTF-16 nor valid UTF-8. Serialize then tries to write
    // the same code page back.
    bool cp1252 = false;
    std::string lineBreak = "\r\n";
    // While this is not empty, SaveToDisk refuses to write.
    std::string loadError; // why an existing file could not be read

    void Load(const std::string& bytes) {
        cp1252 = false;
        // One CRLF anywhere selects CRLF for all lines on save. Bytes with no line break at all
        // leave lineBreak as it was, CRLF at first.
        if (bytes.find("\r\n") != std::string::npos)
            lineBreak = "\r\n";
        else if (bytes.find('\n') != std::string::npos)
            lineBreak = "\n";
        // UTF-16 text is not valid UTF-8 because of its byte-order mark, so without this test it
        // would be taken for code page 1252 and saved as such.
        const bool bom = bytes.size() >= 2 &&
                         (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0);
        cp1252 = !bom && !IsValidUtf8(bytes);
        TStringList list;
        list.SetText(framework::DecodeTextFile(bytes));
        std::vector<std::string> raw;
        for (int i = 0; i < list.Count(); ++i)
            raw.push_back(list[i]);
        SetLines(raw);
    }

    // Replaces the whole document and its problem list. Callers that add a problem of their own
    // must do so after this call, since it clears the list first.
    void SetLines(const std::vector<std::string>& raw) {
        lines.clear();
        problems.clear();
        bool inSection = false;
        for (size_t i = 0; i < raw.size(); ++i) {
            Line line = Classify(raw[i]);
            const std::string where = "line " + std::to_string(i + 1) + ": ";
            if (line.kind == Kind::Section) {
                inSection = true;
                if (Trim(raw[i]).find(']') == std::string::npos)
                    problems.push_back(where + "section header without ']': " + raw[i]);
            } else if (line.kind == Kind::Key && !inSection) {
                line.kind = Kind::Bad;
                problems.push_back(where + "key outside any section: " + raw[i]);
            } else if (line.kind == Kind::Bad) {
                // Indexing the trimmed text at 0 is valid here: Classify gives Blank, not Bad, to
                // a line that trims to nothing.
                problems.push_back(
                    where +
                    (Trim(raw[i])[0] == '=' ? "key without a name: " : "not a section, key or comment: ") +
                    raw[i]);
            }
            lines.push_back(std::move(line));
        }
    }

    // The order of the tests decides the kind: ";a=1" is a comment and "[a=b]" a section, although
    // both contain "=". It looks at one line alone; whether a key stands inside a section is
    // checked by SetLines.
    static Line Classify(const std::string& raw) {
        Line line;
        line.raw = raw;
        const std::string t = Trim(raw);
        if (t.empty()) {
            line.kind = Kind::Blank;
        } else if (t[0] == ';' || t[0] == '#') {
            line.kind = Kind::Comment;
        } else if (t[0] == '[') {
            line.kind = Kind::Section;
            const size_t close = t.find(']');
            // For "[Main]" the bracket is at 5, so substr(1, 4) gives "Main". Without a "]" the
            // rest of the line is the name. Text after the bracket is ignored for the name but
            // stays in raw.
            line.name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        } else if (const size_t eq = t.find('='); eq != std::string::npos && eq > 0) {
            line.kind = Kind::Key;
            // The first "=" splits the line, so "a = b=c" has the key "a" and the value "b=c". As
            // the text is trimmed and "=" isn't its first character, the name can't be empty.
            line.name = Trim(t.substr(0, eq));
            std::string v = Trim(t.substr(eq + 1));
            // Removes one pair of equal quotes after trimming, so blanks inside the quotes
            // survive. The size test keeps a value that is a single quote character from counting
            // as its own pair.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            line.value = v;
        } else {
            line.kind = Kind::Bad;
        }
        return line;
    }

    // Joins the raw texts, ending each line, the last one included, with lineBreak.
    std::string Serialize() const {
        std::string out;
        for (const auto& l : lines) {
            out += l.raw;
            out += lineBreak;
        }
        if (cp1252) {
            // Kept in code page 1252 when every character fits, unless the
            // bytes would then read as UTF-8 text of other characters, or
            // start like a byte-order mark ("\xFE\xFF" is "\xC3\xBE\xC3\xBF").
            const std::string narrow = Utf8ToCp1252(out);
            const bool marked = narrow.rfind("\xFE\xFF", 0) == 0 || narrow.rfind("\xFF\xFE", 0) == 0 ||
                                narrow.rfind("\xEF\xBB\xBF", 0) == 0;
            // The round trip back to UTF-8 shows whether every character fitted. The last test
            // catches text such as "Ã©", whose narrow bytes C3 A9 would be read as "é" next time;
            // such a document is written as UTF-8. Plain ASCII is the same in both and passes.
            if (Cp1252ToUtf8(narrow) == out && !marked && (narrow == out || !IsValidUtf8(narrow)))
                return narrow;
        }
        return out;
    }

    // Calls f(index) for every key line of the section, in order. Names are
    // looked up trimmed, as they are read from the file and written to it.
    template <typename F> void ForEachKey(const std::string& section, F f) const {
        // A header that occurs twice switches "in" on again, so split blocks of one section are
        // visited as one. f returns false to stop the walk early.
        const std::string name = Trim(section);
        bool in = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            const Line& l = lines[i];
            if (l.kind == Kind::Section)
                in = SameText(l.name, name);
            else if (in && l.kind == Kind::Key && !f(i))
                return;
        }
    }

    // Returns the index in lines of the first matching key, or -1. When a key is repeated, the
    // first one therefore wins for reads and writes. The index holds until lines is changed or
    // reloaded.
    long FindKey(const std::string& section, const std::string& key) const {
        const std::string name = Trim(key);
        long found = -1;
        ForEachKey(section, [&](size_t i) {
            if (SameText(lines[i].name, name)) {
                found = static_cast<long>(i);
                return false;
            }
            return true;
        });
        return found;
    }

    // Gives the first header of that name, so new keys go to the first block when a section is
    // split.
    long FindSection(const std::string& section) const {
        const std::string name = Trim(section);
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].kind == Kind::Section && SameText(lines[i].name, name)) return static_cast<long>(i);
        return -1;
    }

    // Adds the quotes that Classify will strip again. " x" needs them because outer blanks are
    // trimmed. A value that already looks quoted, such as "a" with its quotes, gets a second pair,
    // so that losing one pair on reading leaves it whole.
    static std::string StoredValue(const std::string& value) {
        const bool blankEdge = !value.empty() && (static_cast<unsigned char>(value.front()) <= ' ' ||
                                                  static_cast<unsigned char>(value.back()) <= ' ');
        const bool quotedLook = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                                value.back() == value.front();
        return blankEdge || quotedLook ? "\"" + value + "\"" : value;
    }

    // Expects names and value already checked by WriteString, because it builds lines by plain
    // joining and relies on Classify to split them at the same places.
    void Write(const std::string& section, const std::string& key, const std::string& value) {
        const long at = FindKey(section, key);
        if (at >= 0) {
            Line& l = lines[static_cast<size_t>(at)];
            // The key keeps the spelling found in the file, but the line is rebuilt: setting
            // "Width = 5" to 7 through the name "width" gives "Width=7".
            l = Classify(l.name + "=" + StoredValue(value));
            return;
        }
        Line line = Classify(key + "=" + StoredValue(value));
        const long header = FindSection(section);
        if (header < 0) {
            // Sets a new section apart with one blank line, unless the document is empty or
            // already ends in a blank one.
            if (!lines.empty() && lines.back().kind != Kind::Blank) lines.push_back(Classify(""));
            lines.push_back(Classify("[" + section + "]"));
            lines.push_back(std::move(line));
            return;
        }
        // After the last key of the section's first block.
        size_t insertAt = static_cast<size_t>(header) + 1;
        // Blank lines and comments at the end of the block stay below the new key. With the header
        // at 0, a key at 1, a blank at 2 and the next header at 3, the key goes in at 2. A section
        // without keys gets it right under the header.
        for (size_t i = insertAt; i < lines.size() && lines[i].kind != Kind::Section; ++i)
            if (lines[i].kind == Kind::Key) insertAt = i + 1;
        lines.insert(lines.begin() + static_cast<long>(insertAt), std::move(line));
    }

    // Drops every block with this name, along with the comments and unusable lines inside it.
    bool EraseSection(const std::string& section) {
        const std::string name = Trim(section);
        bool changed = false, in = false;
        std::vector<Line> kept;
        for (auto& l : lines) {
            if (l.kind == Kind::Section) in = SameText(l.name, name);
            if (in)
                changed = true;
            else
                kept.push_back(std::move(l));
        }
        // Needed even when nothing was erased, since the loop has moved the kept lines out of the
        // old vector.
        lines = std::move(kept);
        return changed;
    }

    bool DeleteKey(const std::string& section, const std::string& key) {
        bool changed = false;
        // Repeats until no match is left. Deleting just the first of several equal keys would
        // bring the next one to light, and the key would seem to come back with another value.
        for (long at; (at = FindKey(section, key)) >= 0;) {
            lines.erase(lines.begin() + at);
            changed = true;
        }
        return changed;
    }
};

} // namespace framework_detail

using framework_detail::IniDocument;

namespace {

// Rejects names that would not read back as written. A key "a=b" with value 1 would come back as
// key "a" with value "b=1"; a leading "[", ";" or "#" would change the kind of line, and a "]"
// would end a section name early. The empty test comes first, so t[0] is never read from an empty
// string.
void CheckName(const std::string& what, const std::string& name, bool key) {
    const std::string t = Trim(name);
    bool ok = !t.empty() && name.find_first_of("\r\n") == std::string::npos;
    if (key)
        ok = ok && name.find('=') == std::string::npos && t[0] != '[' && t[0] != ';' && t[0] != '#';
    else
        ok = ok && name.find(']') == std::string::npos;
    if (!ok) throw EArgumentException("Invalid INI " + what + " name: \"" + name + "\"");
}

// Integer values read as the rest of the system reads them ("$FF" is hex).
bool ParseInteger(std::string s, int& out) {
    return TryStrToInt(Trim(s), out);
}

} // namespace

// ---- TCustomIniFile ----------------------------------------------------------

TCustomIniFile::TCustomIniFile(const std::string& FileName)
    : FFileName(FileName), FDocument(std::make_unique<IniDocument>()) {}

// Defined here, where IniDocument is a complete type. The header just declares it, and unique_ptr
// needs the full type to delete it.
TCustomIniFile::~TCustomIniFile() = default;

// TIniFile runs this before every access, TMemIniFile once in its constructor. It replaces the
// document in place, so indexes taken earlier no longer hold.
void TCustomIniFile::LoadFromDisk() {
    FDocument->loadError.clear();
    // A missing file is not an error: loadError stays empty, so a later save may create the file.
    if (!FileExists(FFileName)) {
        FDocument->SetLines({});
        return;
    }
    try {
        FDocument->Load(framework::ReadFileBytes(FFileName));
    } catch (const EStreamError& e) {
        // A file that cannot be read reads as empty. Anything else (the
        // work check of a host that stops a read too large for it) is no
        // fact about the file and goes to the caller.
        FDocument->SetLines({});
        // Marks the empty document as the result of a failed read, which stops SaveToDisk from
        // replacing the real content with it. The problem entry has to follow SetLines, which
        // clears the list.
        FDocument->loadError = e.Message();
        FDocument->problems.push_back("file could not be read: " + e.Message());
    }
}

void TCustomIniFile::SaveToDisk() {
    // Never overwrite a file whose content we could not read.
    if (!FDocument->loadError.empty()) throw EFOpenError(FDocument->loadError);
    const std::string bytes = FDocument->Serialize();
    int error = 0;
    switch (platform::files::ReplaceContent(FFileName, bytes, error)) {
    case platform::files::ReplaceResult::Replaced:
        return;
    case platform::files::ReplaceResult::NoTemporary:
        // No right to create files beside it: write the file in place.
        framework::WriteFileBytes(FFileName, bytes);
        return;
    // Leaves the switch for the throw below, which adds the system's text for the error code.
    case platform::files::ReplaceResult::Failed:
        break;
    }
    throw EFCreateError("Cannot create file \"" + FFileName + "\". " + platform::files::ErrorText(error));
}

std::string TCustomIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                       const std::string& Default) {
    // Must come before the lookup, since for TIniFile it reloads the document.
    BeforeAccess();
    const long at = FDocument->FindKey(Section, Ident);
    return at < 0 ? Default : FDocument->lines[static_cast<size_t>(at)].value;
}

int TCustomIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int Default) {
    int v;
    // A missing key is read as an empty string, so it takes the same path to Default as text that
    // is no integer.
    return ParseInteger(ReadString(Section, Ident, std::string()), v) ? v : Default;
}

bool TCustomIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) {
    const std::string s = ReadString(Section, Ident, std::string());
    // The words are tried first; other text must parse as an integer, so "yes" gives Default and
    // "2" gives true.
    if (SameText(s, "true")) return true;
    if (SameText(s, "false")) return false;
    int v;
    return ParseInteger(s, v) ? v != 0 : Default;
}

double TCustomIniFile::ReadFloat(const std::string& Section, const std::string& Ident, double Default) {
    std::string s = Trim(ReadString(Section, Ident, std::string()));
    if (s.empty()) return Default;
    // Turns "1,5" into "1.5". Text with both signs, such as "1.234,5", is left alone and then
    // fails the full-length test below, so it gives Default.
    if (s.find(',') != std::string::npos && s.find('.') == std::string::npos) s[s.find(',')] = '.';
    // from_chars does not accept a leading plus sign.
    if (s[0] == '+') s.erase(0, 1);
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The end pointer must reach the end of the text; otherwise "12abc" would be read as 12.
    return r.ec == std::errc() && r.ptr == s.data() + s.size() ? v : Default;
}

bool TCustomIniFile::SectionExists(const std::string& Section) {
    BeforeAccess();
    return FDocument->FindSection(Section) >= 0;
}

bool TCustomIniFile::ValueExists(const std::string& Section, const std::string& Ident) {
    BeforeAccess();
    return FDocument->FindKey(Section, Ident) >= 0;
}

void TCustomIniFile::ReadSection(const std::string& Section, TStrings& Strings) {
    BeforeAccess();
    Strings.BeginUpdate();
    Strings.Clear();
    // A key repeated in the section is listed once for each line.
    FDocument->ForEachKey(Section, [&](size_t i) {
        Strings.Add(FDocument->lines[i].name);
        return true;
    });
    Strings.EndUpdate();
}

void TCustomIniFile::ReadSections(TStrings& Strings) {
    BeforeAccess();
    Strings.BeginUpdate();
    Strings.Clear();
    // Names already added, so a section split into several blocks is listed once, in the spelling
    // of its first header.
    std::vector<std::string> seen;
    for (const auto& l : FDocument->lines) {
        if (l.kind != IniDocument::Kind::Section) continue;
        bool dup = false;
        for (const auto& s : seen)
            dup = dup || SameText(s, l.name);
        if (!dup) {
            seen.push_back(l.name);
            Strings.Add(l.name);
        }
    }
    Strings.EndUpdate();
}

void TCustomIniFile::ReadSectionValues(const std::string& Section, TStrings& Strings) {
    BeforeAccess();
    Strings.BeginUpdate();
    Strings.Clear();
    FDocument->ForEachKey(Section, [&](size_t i) {
        Strings.Add(FDocument->lines[i].name + "=" + FDocument->lines[i].value);
        return true;
    });
    Strings.EndUpdate();
}

void TCustomIniFile::WriteString(const std::string& Section, const std::string& Ident,
                                 const std::string& Value) {
    // All checks run before the document is loaded or touched, so a rejected call changes nothing.
    CheckName("section", Section, false);
    CheckName("key", Ident, true);
    // A line break would split the value into two lines at the next load.
    if (Value.find_first_of("\r\n") != std::string::npos)
        throw EArgumentException("INI values cannot hold line breaks: [" + Section + "] " + Ident);
    BeforeAccess();
    // Names are trimmed because Classify trims them on reading.
    FDocument->Write(Trim(Section), Trim(Ident), Value);
    AfterChange();
}

void TCustomIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int Value) {
    WriteString(Section, Ident, std::to_string(Value));
}

void TCustomIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
    WriteString(Section, Ident, Value ? "1" : "0");
}

void TCustomIniFile::WriteFloat(const std::string& Section, const std::string& Ident, double Value) {
    char buf[64];
    // Without a precision, to_chars gives the shortest text that reads back to the same double,
    // independent of the locale. It adds no terminating zero, hence the string is built up to
    // r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, Value);
    WriteString(Section, Ident, std::string(buf, r.ptr));
}

void TCustomIniFile::EraseSection(const std::string& Section) {
    BeforeAccess();
    // When nothing matched, AfterChange is skipped, so TIniFile does not rewrite its file.
    if (FDocument->EraseSection(Section)) AfterChange();
}

void TCustomIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
    BeforeAccess();
    if (FDocument->DeleteKey(Section, Ident)) AfterChange();
}

std::vector<std::string> TCustomIniFile::Problems() {
    BeforeAccess();
    return FDocument->problems;
}

// ---- TIniFile / TMemIniFile --------------------------------------------------

TIniFile::TIniFile(const std::string& FileName) : TCustomIniFile(FileName) {}

// This class leaves BeforeAccess as the empty base version, so the file is not read again after
// this.
TMemIniFile::TMemIniFile(const std::string& FileName) : TCustomIniFile(FileName) {
    LoadFromDisk();
}

// Dropping loadError as well lets UpdateFile write even after a failed read, since the content is
// now set on purpose.
void TMemIniFile::Clear() {
    FDocument->SetLines({});
    FDocument->loadError.clear();
}

// Gives the raw lines, comments and unusable ones included, so SetStrings can take them back
// unchanged.
void TMemIniFile::GetStrings(TStrings& List) {
    List.BeginUpdate();
    List.Clear();
    for (const auto& l : FDocument->lines)
        List.Add(l.raw);
    List.EndUpdate();
}

// Classifies the lines anew, so Problems() then counts lines in this list. The encoding and line
// break found at load are kept for the next save.
void TMemIniFile::SetStrings(const TStrings& List) {
    std::vector<std::string> raw;
    for (int i = 0; i < List.Count(); ++i)
        raw.push_back(List[i]);
    FDocument->SetLines(raw);
    FDocument->loadError.clear();
}
