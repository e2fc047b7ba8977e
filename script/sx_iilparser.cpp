// First half of the compiler: the grammar walk that turns source text into
// the intermediate program, and the language selection that configures the
// lexer from a grammar.
#include "script/sx_iilparser.h"

#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "framework/Streams.h"
#include "framework/Text.h"
#include "script/detail/sx_stack.h"
#include "script/sx_budget.h"
#include "script/sx_iconst.h"
#include "script/sx_iinterpreter.h"
#include "script/sx_itools.h"
#include "script/sx_timelimit.h"

namespace {

std::string Lower(std::string s) {
    return LowerCase(s);
}

} // namespace

// One call of MakeILScript: the output lines and the first error.
struct TsxILParser::Translation {
    // XML fragments in the order they will stand in the document. The walk remembers the list's
    // length before an element starts, and CheckPropNode and DoInclude insert or cut at that mark.
    std::vector<std::string> Lines;
    std::string ErrorMsg;
    std::string ErrorPos;
    // Copied from the grammar element that raised the error; with it set, RunLoop drops that error
    // when the list had at least one good item.
    bool Term = false;
    // The first unit that could not be included: kept apart, as a list
    // that ends in a failed item drops the error recorded inside it, and
    // the translation must fail all the same.
    std::string UnitErrorMsg;
    std::string UnitErrorPos;
};

namespace {
// Nesting deeper than the stack the engine allows itself is refused as a
// syntax error instead of exhausting the native stack.
const char* const kTooDeep = "Program too deeply nested";
} // namespace

namespace script_detail {

// What the grammar walk needs of one grammar element, read once per grammar.
struct GrammarElement {
    enum ElementKind {
        Rule,
        Char,
        Keyword,
        Ident,
        Number,
        String,
        FRString,
        Eol,
        Sequence,
        Switch,
        OptionalSwitch,
        Loop,
        OptionalLoop,
        Optional,
        RuleRef
    };
    ElementKind Kind = Sequence;
    std::string Text;    // lower case
    std::string RawText; // as written (loop separators)
    std::string Node;    // lower case
    std::string Add;
    std::string AddText;
    bool HasErr = false;
    std::string ErrMessage;
    bool Term = false;
    bool SkipBlanks = true;       // skip != "0"
    bool SkipOne = false;         // skip == "1"
    TsxXMLItem* Target = nullptr; // the rule a reference names; none: invalid grammar
};

// A parsed grammar with its element table, shared by every compile.
struct CompiledGrammar {
    std::string Source;
    TsxXMLDocument Doc;
    // The elements' data pointers lead to the values in here. An unordered_map leaves its values
    // in place when it grows, so the pointers hold as long as the grammar does.
    std::unordered_map<const TsxXMLItem*, GrammarElement> Info;
};

namespace {

// Fills the description of e and then goes down through its children. ruleDef is true for the
// top-level calls alone, so a rule is recognised by its place, even if it is named like a built-in
// element. A missing skip attribute leaves SkipBlanks true and SkipOne false.
void Describe(CompiledGrammar& g, TsxXMLItem* root, TsxXMLItem* errors, TsxXMLItem* e, bool ruleDef) {
    GrammarElement info;
    std::string kind = LowerCase(e->Name());
    info.RawText = e->GetProp("text");
    info.Text = LowerCase(info.RawText);
    info.Node = LowerCase(e->GetProp("node"));
    info.Add = e->GetProp("add");
    info.AddText = e->GetProp("addtext");
    std::string err = e->GetProp("err");
    if (!err.empty()) {
        info.HasErr = true;
        int mi = errors ? errors->Find(err) : -1;
        if (mi >= 0) info.ErrMessage = errors->Items(mi)->GetProp("text");
    }
    info.Term = e->GetProp("term") == "1";
    std::string skip = e->GetProp("skip");
    info.SkipBlanks = skip != "0";
    info.SkipOne = skip == "1";
    using K = GrammarElement::ElementKind;
    if (ruleDef)
        info.Kind = K::Rule;
    else if (kind == "char")
        info.Kind = K::Char;
    else if (kind == "keyword")
        info.Kind = K::Keyword;
    else if (kind == "ident")
        info.Kind = K::Ident;
    else if (kind == "number")
        info.Kind = K::Number;
    else if (kind == "string")
        info.Kind = K::String;
    else if (kind == "frstring")
        info.Kind = K::FRString;
    else if (kind == "eol")
        info.Kind = K::Eol;
    else if (kind == "sequence")
        info.Kind = K::Sequence;
    else if (kind == "switch")
        info.Kind = K::Switch;
    else if (kind == "optionalswitch")
        info.Kind = K::OptionalSwitch;
    else if (kind == "loop")
        info.Kind = K::Loop;
    else if (kind == "optionalloop")
        info.Kind = K::OptionalLoop;
    else if (kind == "optional")
        info.Kind = K::Optional;
    else {
        // A name that is no built-in kind refers to a rule at the top of the grammar. If there is
        // none, Target stays empty and Run raises SInvalidLanguage when the walk reaches the
        // reference.
        info.Kind = K::RuleRef;
        int ri = root->Find(kind);
        info.Target = ri >= 0 ? root->Items(ri) : nullptr;
    }
    g.Info[e] = info;
    for (int i = 0; i < e->Count(); ++i)
        Describe(g, root, errors, e->Items(i), false);
}

// Gives the parsed grammar from a cache keyed by the upper case name, and builds it anew when the
// source text differs. Callers share ownership, so a parser at work on an older text keeps its
// grammar when the cache entry is replaced.
std::shared_ptr<const CompiledGrammar> LoadGrammar(const std::string& name) {
    static std::mutex lock;
    static std::unordered_map<std::string, std::shared_ptr<const CompiledGrammar>> cache;
    std::string text = sxGetLanguage(name);
    std::string key = UpperCase(name);
    // Held through the build, so of two threads asking for one new grammar the second waits and
    // finds the finished entry.
    std::lock_guard<std::mutex> g(lock);
    auto it = cache.find(key);
    if (it != cache.end() && it->second->Source == text) return it->second;
    auto grammar = std::make_shared<CompiledGrammar>();
    grammar->Source = text;
    // The grammar is the process's, read once for every compile to come: the
    // time it takes is not the script's, whose limit stands aside meanwhile.
    TsxUserWait processWork;
    grammar->Doc.LoadFromString(text);
    TsxXMLItem* root = grammar->Doc.Root();
    TsxXMLItem* errors = nullptr;
    int pi = root->Find("parser");
    if (pi >= 0) {
        int ei = root->Items(pi)->Find("errors");
        if (ei >= 0) errors = root->Items(pi)->Items(ei);
    }
    for (int i = 0; i < root->Count(); ++i) {
        TsxXMLItem* r = root->Items(i);
        std::string n = LowerCase(r->Name());
        if (n == "parser" || n == "types") continue;
        Describe(*grammar, root, errors, r, true);
    }
    // Each element points at its description, so the walk needs no lookup.
    for (auto& [element, info] : grammar->Info)
        const_cast<TsxXMLItem*>(element)->SetData(&info);
    cache[key] = grammar;
    return grammar;
}

} // namespace
} // namespace script_detail

using script_detail::GrammarElement;

// No grammar is chosen yet. SelectLanguage has to set FRoot before MakeILScript can look for the
// program rule, called either from outside or through a #language line at the head of the text.
TsxILParser::TsxILParser(TsxScript* script)
    : FILScript(std::make_unique<TsxXMLDocument>()), FParser(std::make_unique<TsxParser>()),
      FProgram(script) {}

TsxILParser::~TsxILParser() = default;

const GrammarElement& TsxILParser::Info(TsxXMLItem* element) const {
    auto* info = static_cast<const GrammarElement*>(element->Data());
    if (!info) throw Exception(SInvalidLanguage);
    return *info;
}

// Clears the lexer and puts the language flags back to their defaults before reading the parser
// section, so a second choice made by a #language line starts afresh. FGrammar keeps the grammar
// alive for FRoot, which points into it.
void TsxILParser::SelectLanguage(const std::string& langName) {
    FParser->Clear();
    FNeedDeclareVars = true;
    FWholeTextError.clear();
    FLangName = langName;
    FGrammar = script_detail::LoadGrammar(langName);
    FRoot = FGrammar->Doc.Root();
    int pi = FRoot->Find("parser");
    if (pi >= 0) {
        TsxXMLItem* parser = FRoot->Items(pi);
        int ki = parser->Find("keywords");
        if (ki >= 0) {
            TsxXMLItem* kw = parser->Items(ki);
            for (int i = 0; i < kw->Count(); ++i)
                FParser->AddKeyword(kw->Items(i)->Name());
        }
        for (int i = 0; i < parser->Count(); ++i) {
            TsxXMLItem* s = parser->Items(i);
            std::string name = Lower(s->Name());
            std::string value = s->GetProp("text");
            if (name == "identchars")
                FParser->ConstructCharset(value);
            else if (name == "commentline1")
                FParser->SetCommentLine1(value);
            else if (name == "commentline2")
                FParser->SetCommentLine2(value);
            else if (name == "commentblock1")
                FParser->SetCommentBlock1(value);
            else if (name == "commentblock2")
                FParser->SetCommentBlock2(value);
            else if (name == "stringquotes")
                FParser->SetStringQuotes(value);
            else if (name == "hexsequence")
                FParser->SetHexSequence(value);
            else if (name == "specstrchar") {
                if (value == "1") FParser->SetSpecStrChar(true);
            } else if (name == "declarevars") {
                if (value == "0") FNeedDeclareVars = false;
            } else if (name == "wholetext") {
                FWholeTextError = value;
            } else if (name == "skipeol") {
                if (value == "0") FParser->SetSkipEOL(false);
            } else if (name == "skipchar")
                FParser->SetSkiPChar(value);
            else if (name == "casesensitive") {
                if (value == "1") FParser->SetCaseSensitive(true);
            }
        }
    }
    // Comes after the settings loop because identchars sets up the same character set; added
    // earlier, the characters 128 to 255 could be lost to it.
    if (FProgram && FProgram->ExtendedCharset())
        for (int c = 128; c < 256; ++c)
            FParser->IdentifierCharset().set(static_cast<size_t>(c));
}

// Keeps the first error recorded. Children run before their parent reports, so the innermost
// message stands and outer elements do not overwrite it. The position is taken after the blanks
// that follow startPos, at the token itself, and the lexer is then put back where it stood.
void TsxILParser::AddError(const GrammarElement& info, int startPos) {
    if (!info.HasErr || !FTr->ErrorMsg.empty()) return;
    int save = FParser->Position();
    FParser->SetPosition(startPos);
    FParser->SkipSpaces();
    FTr->ErrorPos = FParser->GetXYPosition();
    FParser->SetPosition(save);
    FTr->ErrorMsg = info.ErrMessage;
    FTr->Term = info.Term;
}

// With add true, wraps what was written since startMark in an element named node; with add false,
// cuts it off. For two lines from index 4 on, the opening tag goes in at 4, the lines move to 5
// and 6, and the closing tag becomes 7. The node uses is handled apart, as its lines are names to
// include and not output.
void TsxILParser::CheckPropNode(const std::string& node, bool add, int startPos, size_t startMark) {
    if (node.empty()) return;
    auto& lines = FTr->Lines;
    if (node == "uses") {
        // One line per file name; units are included from the last named.
        std::vector<std::string> files;
        // Each line is a small element, read back through the XML parser so that escaped
        // characters in the name are restored. The quotes are cut off: 'Unit1' has 7 characters
        // with them and gives the 5 between. Since DoInclude moves mark behind what it inserts,
        // the last named unit stands first in the output.
        for (size_t i = lines.size(); i-- > startMark;) {
            TsxXMLDocument leaf;
            leaf.LoadFromString("<?xml version=\"1.0\"?>" + lines[i]);
            std::string file = leaf.Root()->GetProp("text");
            if (file.size() >= 2) file = file.substr(1, file.size() - 2);
            files.push_back(file);
        }
        lines.resize(startMark);
        size_t mark = startMark;
        for (const auto& file : files)
            DoInclude(file, mark, startPos);
        return;
    }
    if (!add) {
        lines.resize(startMark);
        return;
    }
    int save = FParser->Position();
    FParser->SetPosition(startPos);
    FParser->SkipSpaces();
    std::string pos = FParser->GetXYPosition();
    FParser->SetPosition(save);
    std::string open = "<" + node + " pos=\"" + StrToXML(pos) + "\"";
    if (node == "expr") open += " pos1=\"" + StrToXML(FParser->GetXYPosition()) + "\"";
    open += ">";
    lines.insert(lines.begin() + static_cast<long>(startMark), open);
    lines.push_back("</" + node + ">");
}

// Repeats the children as one item, with a separator between items where the grammar gives one. In
// "a, b;" with a comma as separator, a matches, the comma is consumed, b matches, the semicolon is
// read and put back, and the loop ends with two successes.
bool TsxILParser::RunLoop(TsxXMLItem* element, const GrammarElement& info, int startPos) {
    const std::string& sep = info.RawText;
    int successes = 0;
    bool failedIteration = false;
    for (;;) {
        int iterStart = FParser->Position();
        bool all = true;
        for (int i = 0; i < element->Count(); ++i) {
            if (!Run(element->Items(i))) {
                all = false;
                break;
            }
        }
        if (!all) {
            // Back to the start of the failed item, which lies after the separator: in "a, )" the
            // comma stays consumed, and the error recorded for the missing item stands unless the
            // test below clears it.
            FParser->SetPosition(iterStart);
            failedIteration = true;
            break;
        }
        ++successes;
        int afterChildren = FParser->Position();
        if (!sep.empty()) {
            FParser->SkipSpaces();
            if (FParser->GetChar() != sep.substr(0, 1)) {
                FParser->SetPosition(afterChildren);
                break;
            }
        }
        // An item that matched without consuming anything would match again at the same place for
        // ever.
        if (FParser->Position() == iterStart) break;
    }
    if (successes > 0) {
        // A list ended by something else: the error of its failed last item
        // does not count when the grammar says so.
        if (failedIteration && (info.SkipOne || FTr->Term)) {
            FTr->ErrorMsg.clear();
            FTr->Term = false;
        }
        return true;
    }
    if (info.Kind == GrammarElement::OptionalLoop) {
        FParser->SetPosition(startPos);
        return true;
    }
    AddError(info, startPos);
    return false;
}

// Matches one grammar element at the lexer's position and writes its output. False means the
// position is back where it was, so alternatives can be tried one after another. A rule wraps its
// output after its children have run, another element before them.
bool TsxILParser::Run(TsxXMLItem* element) {
    using K = GrammarElement::ElementKind;
    // A compile runs under its host's limits as a run does: a text that
    // takes long or much to translate stops with their error.
    script_detail::CheckLimits();
    script_detail::StackGuard stack;
    if (stack.Exceeded()) {
        // Replaces an error already recorded, unlike AddError, since the depth is what stopped the
        // walk. Term is cleared so that RunLoop does not drop the message on that ground.
        if (FTr->ErrorMsg != kTooDeep) {
            FTr->ErrorMsg = kTooDeep;
            FTr->ErrorPos = FParser->GetXYPosition();
            FTr->Term = false;
        }
        return false;
    }
    const GrammarElement& info = Info(element);
    const int startPos = FParser->Position();
    const size_t startMark = FTr->Lines.size();
    const bool ruleDef = info.Kind == K::Rule;

    bool result = true;
    if (!ruleDef) {
        bool tokenKind = true;
        std::string token;
        switch (info.Kind) {
        case K::Char:
            if (info.SkipBlanks) FParser->SkipSpaces();
            token = FParser->GetChar();
            break;
        case K::Keyword:
            token = FParser->GetWord();
            break;
        case K::Ident:
            token = FParser->GetIdent();
            break;
        case K::Number:
            token = FParser->GetNumber();
            break;
        case K::String:
            token = FParser->GetString();
            break;
        // The text found is written as a dsgn element: a node named Get with one string argument,
        // the token in single quotes. Its positions are one and the same, the place where the
        // lexer stands after the token.
        case K::FRString:
            token = FParser->GetFRString();
            if (!token.empty()) {
                std::string pos = StrToXML(FParser->GetXYPosition());
                auto& l = FTr->Lines;
                l.push_back("<dsgn pos=\"" + pos + "\">");
                l.push_back("<node text=\"Get\" pos=\"" + pos + "\"/>");
                l.push_back("<expr pos=\"" + pos + "\" pos1=\"" + pos + "\">");
                l.push_back("<string text=\"" + StrToXML("'" + token + "'") + "\" pos=\"" + pos + "\"/>");
                l.push_back("</expr>");
                l.push_back("</dsgn>");
            }
            break;
        default:
            tokenKind = false;
            switch (info.Kind) {
            case K::Eol:
                result = FParser->GetEOL();
                break;
            case K::Sequence:
                result = true;
                break;
            case K::Switch:
            case K::OptionalSwitch:
                // The first alternative that matches wins, so their order in the grammar decides
                // where two could match. Switches, loops and optionals return from here, which
                // means their own node and add attributes are not looked at.
                for (int i = 0; i < element->Count(); ++i)
                    if (Run(element->Items(i))) return true;
                if (info.Kind == K::OptionalSwitch) return true;
                AddError(info, startPos);
                return false;
            case K::Loop:
            case K::OptionalLoop:
                return RunLoop(element, info, startPos);
            case K::Optional:
                for (int i = 0; i < element->Count(); ++i) {
                    if (!Run(element->Items(i))) {
                        FParser->SetPosition(startPos);
                        break;
                    }
                }
                return true;
            default:
                if (!info.Target) throw Exception(SInvalidLanguage);
                // Runs the rule and then goes on below, so the reference's own node wraps what the
                // rule wrote, and its children's output comes after that.
                result = Run(info.Target);
                break;
            }
        }
        // An empty token means the lexer found nothing of that kind. With no text in the grammar,
        // any token found will do; otherwise it must match the text as well.
        if (tokenKind) {
            result = !token.empty();
            if (result && !info.Text.empty())
                result = FParser->CaseSensitive() ? token == info.Text : SameText(token, info.Text);
        }
        if (!result) {
            AddError(info, startPos);
            FParser->SetPosition(startPos);
            return false;
        }
        CheckPropNode(info.Node, true, startPos, startMark);
        if (!info.Add.empty()) {
            const std::string& value = info.AddText.empty() ? token : info.AddText;
            FTr->Lines.push_back("<" + info.Add + " text=\"" + StrToXML(value) + "\" pos=\"" +
                                 StrToXML(FParser->GetXYPosition()) + "\"/>");
        }
    }
    for (int i = 0; i < element->Count(); ++i) {
        result = Run(element->Items(i));
        if (!result) break;
    }
    if (!result) FParser->SetPosition(startPos);
    // A rule's node waits until its children are known: success wraps their lines, and failure
    // cuts the list back to startMark, so a half-matched rule with a node (uses apart) leaves
    // nothing in the output.
    if (ruleDef) CheckPropNode(info.Node, result, startPos, startMark);
    return result;
}

// Compiles a unit with a parser of its own and inserts the result at startMark. The name is noted
// before the compile and the list is handed to the inner parser, so two units that use each other
// end here instead of recursing for ever.
void TsxILParser::DoInclude(const std::string& unitName, size_t& startMark, int usesPos) {
    for (const auto& u : FUsesList)
        if (SameText(u, unitName)) return;
    FUsesList.push_back(unitName);

    std::string unitText;
    if (FProgram->OnGetUnit) {
        FProgram->OnGetUnit(FProgram, unitName, unitText);
    } else {
        // The first folder of the path where something is at the name (a
        // look, not an open: opening a FIFO waits for its writer).
        const auto& paths = FProgram->IncludePath();
        // Keeps the last candidate when no folder has the file, so the read below has a full path
        // to fail on.
        std::string chosen;
        for (size_t i = 0; i < paths.size(); ++i) {
            std::string dir = paths[i];
            if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
            chosen = dir + unitName;
            std::error_code ec;
            if (std::filesystem::exists(chosen, ec) && !std::filesystem::is_directory(chosen, ec)) break;
        }
        // Read by its size, asked of the script's budget, and only from a
        // regular file: a device (endless zeros) would be read without end,
        // and is a fault of the text that names it, so a compile error
        // there. A missing file raises the file system's error.
        try {
            unitText = framework::ReadFileBytes(chosen, TFileKind::Regular);
        } catch (const EFNotRegularFile& e) {
            const int save = FParser->Position();
            FParser->SetPosition(usesPos);
            FParser->SkipSpaces();
            const std::string pos = FParser->GetXYPosition();
            FParser->SetPosition(save);
            if (FTr->ErrorMsg.empty()) {
                FTr->ErrorMsg = e.Message();
                FTr->ErrorPos = pos;
                FTr->Term = false;
            }
            if (!FUnitName.empty() && FProgram->ErrorUnit().empty()) FProgram->SetErrorUnit(FUnitName);
            UnitFailed(e.Message(), pos);
        }
    }
    std::string unitIL;
    if (!unitText.empty()) {
        TsxILParser sub(FProgram);
        sub.FUnitName = unitName;
        sub.SelectLanguage(FLangName);
        sub.FUsesList = FUsesList;
        if (sub.MakeILScript(unitText)) {
            // Takes over the names the unit pulled in, so that a later uses of one of them does
            // not compile it again.
            FUsesList = sub.FUsesList;
            std::string saved = sub.FILScript->SaveToString();
            // The saved unit can begin with an XML declaration, which may not stand in the middle
            // of a document, so what follows it is kept.
            size_t q = saved.find("?>");
            unitIL = q == std::string::npos ? saved : saved.substr(q + 2);
        } else {
            // The inner MakeILScript left its error in the program object, and it is taken from
            // there. A unit name set deeper down is kept, so the message is not pinned on a unit
            // that merely uses the failing one.
            FTr->ErrorMsg = FProgram->ErrorMsg();
            FTr->ErrorPos = FProgram->ErrorPos();
            if (FProgram->ErrorUnit().empty()) FProgram->SetErrorUnit(unitName);
            UnitFailed(FTr->ErrorMsg, FTr->ErrorPos);
        }
    }
    auto& l = FTr->Lines;
    // Three inserts at one index, last part first, give opening tag, unit and closing tag. They go
    // in for an empty or failed unit too, so startMark moves by three in each case.
    l.insert(l.begin() + static_cast<long>(startMark), "</uses>");
    l.insert(l.begin() + static_cast<long>(startMark), unitIL);
    l.insert(l.begin() + static_cast<long>(startMark), "<uses unit=\"" + StrToXML(unitName) + "\">");
    startMark += 3;
}

void TsxILParser::UnitFailed(const std::string& message, const std::string& pos) {
    if (!FTr->UnitErrorMsg.empty() || message.empty()) return;
    FTr->UnitErrorMsg = message;
    FTr->UnitErrorPos = pos;
}

// Translates a text into FILScript and gives true on success. FTr points at this call's own
// Translation while it runs, and Restore puts the earlier one back on each way out, an exception
// included.
bool TsxILParser::MakeILScript(const std::string& text) {
    Translation tr;
    Translation* outer = FTr;
    FTr = &tr;
    struct Restore {
        TsxILParser* p;
        Translation* outer;
        ~Restore() { p->FTr = outer; }
    } restore{this, outer};

    // The lexer holds the text as characters of four bytes.
    sxCheckMemory(text.size() * sizeof(char32_t));
    FParser->SetText(text);
    int start = 1;
    if (!text.empty() && text[0] == '#') {
        FParser->SetPosition(2);
        std::string word = FParser->GetIdent();
        if (SameText(word, "language")) {
            size_t cr = text.find('\r');
            size_t eol = cr == std::string::npos ? text.find('\n') : cr;
            size_t nameStart = text.find_first_not_of(' ', 1 + 8);
            std::string name =
                Trim(text.substr(nameStart == std::string::npos ? text.size() : nameStart,
                                 eol == std::string::npos ? std::string::npos : eol - nameStart));
            SelectLanguage(name);
            FParser->SetText(text);
            if (eol == std::string::npos) {
                start = FParser->Size() + 1; // nothing after the directive
            } else {
                // Characters, not bytes: count the code points before the line break.
                start = static_cast<int>(TsxParser::Decode(text.substr(0, eol)).size()) + 1 +
                        ((cr != std::string::npos && eol + 1 < text.size() && text[eol + 1] == '\n') ? 2 : 1);
            }
        }
    }
    FParser->SetPosition(start);

    int pr = FRoot->Find("program");
    if (pr < 0) throw Exception(SInvalidLanguage);
    bool ok = Run(FRoot->Items(pr));
    // Asked when no error was recorded so far. If a position within the text remains after
    // trailing line ends and blanks, the program rule stopped early, and that place is reported.
    if (!FWholeTextError.empty() && tr.ErrorMsg.empty()) {
        // A program that is a list of statements ends where the list does:
        // a line it cannot read (a stray "Next", a "}" too many) would
        // otherwise drop the rest of the script without a word.
        while (FParser->GetEOL()) {
        }
        FParser->SkipSpaces();
        if (FParser->Position() <= FParser->Size()) {
            TsxXMLItem* errors = FRoot->FindItem("parser")->FindItem("errors");
            int ei = errors->Find(FWholeTextError);
            tr.ErrorMsg = ei >= 0 ? errors->Items(ei)->GetProp("text") : FWholeTextError;
            tr.ErrorPos = FParser->GetXYPosition();
            ok = false;
        }
    }
    // Brings back a unit's failure that a list cleared from ErrorMsg, before the test that decides
    // on success.
    if (tr.ErrorMsg.empty() && !tr.UnitErrorMsg.empty()) {
        tr.ErrorMsg = tr.UnitErrorMsg;
        tr.ErrorPos = tr.UnitErrorPos;
    }
    bool result = false;
    if (ok && tr.ErrorMsg.empty()) {
        // The lines are joined under a single root, as an XML document needs, and parsed into
        // FILScript. After a failed translation FILScript keeps what it held.
        std::string doc = "<?xml version=\"1.0\"?><program>";
        for (const auto& l : tr.Lines)
            doc += l;
        doc += "</program>";
        FILScript->LoadFromString(doc);
        int ti = FRoot->Find("types");
        if (ti >= 0) FILScript->Root()->Add()->Assign(*FRoot->Items(ti));
        result = true;
    }
    // Written on success too, where both are empty, so the error of an earlier compile does not
    // linger. DoInclude reads a unit's error from here.
    FProgram->SetErrorMsg(tr.ErrorMsg);
    FProgram->SetErrorPos(tr.ErrorPos);
    return result;
}
