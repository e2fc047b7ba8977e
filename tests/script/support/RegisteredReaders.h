// The members through which a script makes the program read a file, found
// in what a script registers (the library modules, and a host's own when
// its library is linked) rather than listed by hand: every method whose
// name begins with "Load" and every constructor that takes a file name (a
// text parameter whose name holds "file"), each tried on every class that
// can be made at or under the class that registers it (and does not
// register the member anew), with a PascalScript program that calls it on
// a given file.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "framework/Text.h"
#include "script/sx_iinterpreter.h"

namespace scripttest {

struct FileReader {
    std::string Name;    // "TStrings.LoadFromFile on TStringList"
    bool Constructor;    // a constructor, which may only open the file
    std::string Program; // with "%FILE%" where the file's name goes

    std::string ProgramFor(const std::string& File) const {
        std::string text = Program;
        for (size_t at; (at = text.find("%FILE%")) != std::string::npos;)
            text.replace(at, 6, File);
        return text;
    }
};

namespace detail {

inline bool IsConstructor(const TsxCustomVariable* m) {
    return m->Typ == fvtConstructor;
}

inline bool NamesAFile(const TsxCustomVariable* param) {
    return param->Typ == fvtString && LowerCase(param->Name).find("file") != std::string::npos;
}

inline bool TakesAFile(const TsxCustomVariable* member) {
    for (int i = 0; i < member->ParamCount(); ++i)
        if (NamesAFile(member->Params(i))) return true;
    return false;
}

// The arguments of a call: the file's name for the file, an empty or zero
// value for the others (0 opens a file stream for reading), nil for an
// object.
inline std::string Arguments(const TsxCustomVariable* member) {
    std::string args;
    for (int i = 0; i < member->ParamCount(); ++i) {
        const TsxCustomVariable* p = member->Params(i);
        std::string a = "nil";
        if (NamesAFile(p))
            a = "'%FILE%'";
        else if (p->Typ == fvtString || p->Typ == fvtChar)
            a = "''";
        else if (p->Typ == fvtBool)
            a = "False";
        else if (p->Typ == fvtInt || p->Typ == fvtInt64 || p->Typ == fvtFloat || p->Typ == fvtVariant ||
                 p->Typ == fvtEnum)
            a = "0";
        args += (i ? ", " : "") + a;
    }
    return args.empty() ? std::string() : "(" + args + ")";
}

inline TsxClassVariable* AncestorOf(TsxScript& s, TsxClassVariable* cls) {
    return cls->Ancestor.empty() ? nullptr : s.FindClass(cls->Ancestor);
}

inline TsxCustomVariable* OwnMember(TsxClassVariable* cls, const std::string& Name) {
    for (int i = 0; i < cls->MembersCount(); ++i)
        if (SameText(cls->Members(i)->Name, Name)) return cls->Members(i);
    return nullptr;
}

// The member as a class finds it: its own, or its nearest ancestor's.
inline TsxCustomVariable* MemberOf(TsxScript& s, TsxClassVariable* cls, const std::string& Name,
                                   TsxClassVariable** Owner = nullptr) {
    for (TsxClassVariable* c = cls; c; c = AncestorOf(s, c))
        if (TsxCustomVariable* m = OwnMember(c, Name)) {
            if (Owner) *Owner = c;
            return m;
        }
    return nullptr;
}

// An empty regular file, for telling whether a class can be made.
struct EmptyFile {
    std::string Path;
    EmptyFile() {
        char name[] = "/tmp/mt-reader-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        Path = name;
    }
    ~EmptyFile() { unlink(Path.c_str()); }
};

// Whether a program runs (compiles and raises nothing) in a script of every
// registered module.
inline bool Runs(const std::string& Program) {
    TsxScript s;
    s.AddRTTI();
    s.SetText(Program);
    if (!s.Compile()) return false;
    try {
        s.Execute();
    } catch (const std::exception&) {
        return false; // the probe answers whether it runs, nothing more
    }
    return true;
}

} // namespace detail

// Every reader a script is given, on every class it serves. A reader that
// no class can be made for gives a row without a program, which fails.
inline std::vector<FileReader> RegisteredFileReaders() {
    using namespace detail;
    const EmptyFile empty;
    auto with = [&](std::string text) {
        for (size_t at; (at = text.find("%FILE%")) != std::string::npos;)
            text.replace(at, 6, empty.Path);
        return text;
    };
    TsxScript s;
    s.AddRTTI();
    std::vector<TsxClassVariable*> classes;
    for (int i = 0; i < s.Count(); ++i)
        if (auto* c = dynamic_cast<TsxClassVariable*>(s.GetItem(i))) classes.push_back(c);
    std::vector<FileReader> readers;
    for (TsxClassVariable* owner : classes) {
        for (int i = 0; i < owner->MembersCount(); ++i) {
            TsxCustomVariable* m = owner->Members(i);
            if (!dynamic_cast<TsxMethodHelper*>(m) || !TakesAFile(m)) continue;
            const bool ctor = IsConstructor(m);
            if (!ctor && LowerCase(m->Name).rfind("load", 0) != 0) continue;
            const std::string name = owner->Name + "." + m->Name;
            const size_t first = readers.size();
            for (TsxClassVariable* made : classes) {
                TsxClassVariable* from = nullptr;
                if (MemberOf(s, made, m->Name, &from) != m || from != owner) continue;
                TsxClassVariable* ctorOwner = nullptr;
                TsxCustomVariable* create = ctor ? m : MemberOf(s, made, "Create", &ctorOwner);
                if (!create || !IsConstructor(create)) continue;
                std::string text = "var X: " + made->Name + ";\r\nbegin\r\n  X := " + made->Name + "." +
                                   create->Name + Arguments(create) + ";\r\n";
                if (!Runs(with(text + "end."))) continue; // abstract, or wants what is not given here
                if (!ctor) text += "  X." + m->Name + Arguments(m) + ";\r\n";
                readers.push_back({name + " on " + made->Name, ctor, text + "end."});
            }
            if (readers.size() == first) readers.push_back({name, ctor, std::string()});
        }
    }
    return readers;
}

} // namespace scripttest
