// INI files: reading any file (any encoding, any lines), every section and
// value in it; a value written into it reads back whole after the file is
// saved and read again, and the sections that were there stay.
//
// Input: section name, NUL, key, NUL, value, NUL, then the file's bytes.
#include "FuzzCheck.h"
#include "FuzzFile.h"
#include "FuzzInput.h"

#include "framework/IniFiles.h"
#include "framework/Strings.h"
#include "framework/Text.h"
#include "platform/Exception.h"

#include <cstdint>
#include <string>

namespace {

// What a caller can store: UTF-8 text on one line, and names that a header
// or key line can carry.
bool Storable(const std::string& section, const std::string& key, const std::string& value) {
    if (!IsValidUtf8(section) || !IsValidUtf8(key) || !IsValidUtf8(value)) return false;
    auto blank = [](const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; };
    auto oneLine = [](const std::string& s) {
        return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
    };
    if (!oneLine(section) || !oneLine(key) || !oneLine(value)) return false;
    if (blank(section) || blank(key) || section.find(']') != std::string::npos) return false;
    if (key.find('=') != std::string::npos || key.find_first_of(";#[") == 0) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::ScratchFile file(".ini");
    fuzz::Input in(data, size);
    const std::string section = in.Until('\0'), key = in.Until('\0'), value = in.Until('\0');
    file.Write(in.Rest());
    try {
        TMemIniFile ini(file.Path());
        TStringList sections;
        ini.ReadSections(sections);
        for (int i = 0; i < sections.Count(); ++i) {
            TStringList keys, values;
            ini.ReadSectionValues(sections.Strings(i), values);
            ini.ReadSection(sections.Strings(i), keys);
            for (int k = 0; k < keys.Count(); ++k) {
                ini.ReadString(sections.Strings(i), keys.Strings(k), "");
                ini.ReadInteger(sections.Strings(i), keys.Strings(k), 0);
                ini.ReadBool(sections.Strings(i), keys.Strings(k), false);
                ini.ReadFloat(sections.Strings(i), keys.Strings(k), 0);
            }
        }
        ini.Problems();
        if (!Storable(section, key, value)) return 0;
        ini.WriteString(section, key, value);
        ini.UpdateFile();

        TMemIniFile again(file.Path());
        fuzz::Check(again.ReadString(section, key, "\x01missing") == value, "a written value reads back");
        for (int i = 0; i < sections.Count(); ++i)
            fuzz::Check(again.SectionExists(sections.Strings(i)), "a section survives a write");
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }
    return 0;
}
