// First half of the compiler: the grammar walk that turns source text into
// the intermediate program, and the language selection that configures the
// lexer from a grammar.
#include "script/sx_iilparser.h"

#include <fstream>
#include <sstream>

#include "platform/Text.h"
#include "script/sx_iconst.h"
#include "script/sx_iinterpreter.h"
#include "script/sx_itools.h"

namespace {

std::string Lower(std::string s) { return LowerCase(s); }

}  // namespace

// One call of MakeILScript: the output lines and the first error.
struct TsxILParser::Translation {
    std::vector<std::string> Lines;
    std::string ErrorMsg;
    std::string ErrorPos;
    bool Term = false;
};

TsxILParser::TsxILParser(TsxScript* script)
    : FGrammar(std::make_unique<TsxXMLDocument>()),
      FILScript(std::make_unique<TsxXMLDocument>()),
      FParser(std::make_unique<TsxParser>()),
      FProgram(script) {}

TsxILParser::~TsxILParser() = default;

void TsxILParser::SelectLanguage(const std::string& langName) {
    FParser->Clear();
    FNeedDeclareVars = true;
    FLangName = langName;
    FGrammar->LoadFromString(sxGetLanguage(langName));
    FRoot = FGrammar->Root();
    int pi = FRoot->Find("parser");
    if (pi >= 0) {
        TsxXMLItem* parser = FRoot->Items(pi);
        int ki = parser->Find("keywords");
        if (ki >= 0) {
            TsxXMLItem* kw = parser->Items(ki);
            for (int i = 0; i < kw->Count(); ++i) FParser->AddKeyword(kw->Items(i)->Name());
        }
        for (int i = 0; i < parser->Count(); ++i) {
            TsxXMLItem* s = parser->Items(i);
            std::string name = Lower(s->Name());
            std::string value = s->GetProp("text");
            if (name == "identchars") FParser->ConstructCharset(value);
            else if (name == "commentline1") FParser->SetCommentLine1(value);
            else if (name == "commentline2") FParser->SetCommentLine2(value);
            else if (name == "commentblock1") FParser->SetCommentBlock1(value);
            else if (name == "commentblock2") FParser->SetCommentBlock2(value);
            else if (name == "stringquotes") FParser->SetStringQuotes(value);
            else if (name == "hexsequence") FParser->SetHexSequence(value);
            else if (name == "specstrchar") { if (value == "1") FParser->SetSpecStrChar(true); }
            else if (name == "declarevars") { if (value == "0") FNeedDeclareVars = false; }
            else if (name == "skipeol") { if (value == "0") FParser->SetSkipEOL(false); }
            else if (name == "skipchar") FParser->SetSkiPChar(value);
            else if (name == "casesensitive") { if (value == "1") FParser->SetCaseSensitive(true); }
        }
    }
    if (FProgram && FProgram->ExtendedCharset())
        for (int c = 128; c < 256; ++c) FParser->IdentifierCharset().set(static_cast<size_t>(c));
}

TsxXMLItem* TsxILParser::FindRule(const std::string& name) {
    int i = FRoot->Find(name);
    if (i < 0) throw Exception(SInvalidLanguage);
    return FRoot->Items(i);
}

void TsxILParser::AddError(TsxXMLItem* element, int startPos) {
    std::string err = element->GetProp("err");
    if (err.empty() || !FTr->ErrorMsg.empty()) return;
    std::string message;
    int pi = FRoot->Find("parser");
    if (pi >= 0) {
        TsxXMLItem* parser = FRoot->Items(pi);
        int ei = parser->Find("errors");
        if (ei >= 0) {
            int mi = parser->Items(ei)->Find(err);
            if (mi >= 0) message = parser->Items(ei)->Items(mi)->GetProp("text");
        }
    }
    int save = FParser->Position();
    FParser->SetPosition(startPos);
    FParser->SkipSpaces();
    FTr->ErrorPos = FParser->GetXYPosition();
    FParser->SetPosition(save);
    FTr->ErrorMsg = message;
    FTr->Term = element->GetProp("term") == "1";
}

void TsxILParser::CheckPropNode(TsxXMLItem* element, const std::string& node, bool add, int startPos,
                                size_t startMark) {
    (void)element;
    if (node.empty()) return;
    auto& lines = FTr->Lines;
    if (node == "uses") {
        // One line per file name; units are included from the last named.
        for (size_t i = lines.size(); i-- > startMark;) {
            TsxXMLDocument leaf;
            leaf.LoadFromString("<?xml version=\"1.0\"?>" + lines[i]);
            std::string file = leaf.Root()->GetProp("text");
            if (file.size() >= 2) file = file.substr(1, file.size() - 2);
            lines.erase(lines.begin() + static_cast<long>(i));
            size_t mark = startMark;
            DoInclude(file, mark);
        }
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

bool TsxILParser::RunLoop(TsxXMLItem* element, int startPos) {
    std::string kind = Lower(element->Name());
    std::string sep = element->GetProp("text");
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
        if (FParser->Position() == iterStart) break;
    }
    if (successes > 0) {
        if (failedIteration && (element->GetProp("skip") == "1" || FTr->Term)) {
            FTr->ErrorMsg.clear();
            FTr->Term = false;
        }
        return true;
    }
    if (kind == "optionalloop") {
        FParser->SetPosition(startPos);
        return true;
    }
    AddError(element, startPos);
    return false;
}

bool TsxILParser::Run(TsxXMLItem* element) {
    const int startPos = FParser->Position();
    const size_t startMark = FTr->Lines.size();
    const std::string kind = Lower(element->Name());
    const std::string text = Lower(element->GetProp("text"));
    const std::string node = Lower(element->GetProp("node"));
    const bool ruleDef = element->Parent() == FRoot;

    bool result = true;
    if (!ruleDef) {
        bool tokenKind = true;
        std::string token;
        if (kind == "char") {
            if (element->GetProp("skip") != "0") FParser->SkipSpaces();
            token = FParser->GetChar();
        } else if (kind == "keyword") {
            token = FParser->GetWord();
        } else if (kind == "ident") {
            token = FParser->GetIdent();
        } else if (kind == "number") {
            token = FParser->GetNumber();
        } else if (kind == "string") {
            token = FParser->GetString();
        } else if (kind == "frstring") {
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
        } else {
            tokenKind = false;
            if (kind == "eol") {
                result = FParser->GetEOL();
            } else if (kind == "sequence") {
                result = true;
            } else if (kind == "switch" || kind == "optionalswitch") {
                for (int i = 0; i < element->Count(); ++i)
                    if (Run(element->Items(i))) return true;
                if (kind == "optionalswitch") return true;
                AddError(element, startPos);
                return false;
            } else if (kind == "loop" || kind == "optionalloop") {
                return RunLoop(element, startPos);
            } else if (kind == "optional") {
                for (int i = 0; i < element->Count(); ++i) {
                    if (!Run(element->Items(i))) {
                        FParser->SetPosition(startPos);
                        break;
                    }
                }
                return true;
            } else {
                result = Run(FindRule(kind));
            }
        }
        if (tokenKind) {
            result = !token.empty();
            if (result && !text.empty())
                result = FParser->CaseSensitive() ? token == text : SameText(token, text);
        }
        if (!result) {
            AddError(element, startPos);
            FParser->SetPosition(startPos);
            return false;
        }
        CheckPropNode(element, node, true, startPos, startMark);
        std::string add = element->GetProp("add");
        if (!add.empty()) {
            std::string value = element->GetProp("addtext");
            if (value.empty()) value = token;
            FTr->Lines.push_back("<" + add + " text=\"" + StrToXML(value) + "\" pos=\"" +
                                 StrToXML(FParser->GetXYPosition()) + "\"/>");
        }
    }
    for (int i = 0; i < element->Count(); ++i) {
        result = Run(element->Items(i));
        if (!result) break;
    }
    if (!result) FParser->SetPosition(startPos);
    if (ruleDef) CheckPropNode(element, node, result, startPos, startMark);
    return result;
}

void TsxILParser::DoInclude(const std::string& unitName, size_t& startMark) {
    for (const auto& u : FUsesList)
        if (SameText(u, unitName)) return;
    FUsesList.push_back(unitName);

    std::string unitText;
    if (FProgram->OnGetUnit) {
        FProgram->OnGetUnit(FProgram, unitName, unitText);
    } else {
        const auto& paths = FProgram->IncludePath();
        std::string chosen;
        for (size_t i = 0; i < paths.size(); ++i) {
            std::string dir = paths[i];
            if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
            chosen = dir + unitName;
            std::ifstream probe(chosen, std::ios::binary);
            if (probe) break;
        }
        std::ifstream in(chosen, std::ios::binary);
        if (!in) throw EFOpenError("Cannot open file \"" + chosen + "\"");
        std::stringstream ss;
        ss << in.rdbuf();
        unitText = ss.str();
    }
    std::string unitIL;
    if (!unitText.empty()) {
        TsxILParser sub(FProgram);
        sub.FUnitName = unitName;
        sub.SelectLanguage(FLangName);
        sub.FUsesList = FUsesList;
        if (sub.MakeILScript(unitText)) {
            FUsesList = sub.FUsesList;
            std::string saved = sub.FILScript->SaveToString();
            size_t q = saved.find("?>");
            unitIL = q == std::string::npos ? saved : saved.substr(q + 2);
        } else {
            FTr->ErrorMsg = FProgram->ErrorMsg();
            FTr->ErrorPos = FProgram->ErrorPos();
            if (FProgram->ErrorUnit().empty()) FProgram->SetErrorUnit(unitName);
        }
    }
    auto& l = FTr->Lines;
    l.insert(l.begin() + static_cast<long>(startMark), "</uses>");
    l.insert(l.begin() + static_cast<long>(startMark), unitIL);
    l.insert(l.begin() + static_cast<long>(startMark), "<uses unit=\"" + StrToXML(unitName) + "\">");
    startMark += 3;
}

bool TsxILParser::MakeILScript(const std::string& text) {
    Translation tr;
    Translation* outer = FTr;
    FTr = &tr;
    struct Restore {
        TsxILParser* p;
        Translation* outer;
        ~Restore() { p->FTr = outer; }
    } restore{this, outer};

    FParser->SetText(text);
    int start = 1;
    if (!text.empty() && text[0] == '#') {
        FParser->SetPosition(2);
        std::string word = FParser->GetIdent();
        if (SameText(word, "language")) {
            size_t cr = text.find('\r');
            size_t eol = cr == std::string::npos ? text.find('\n') : cr;
            size_t nameStart = text.find_first_not_of(' ', 1 + 8);
            std::string name = Trim(text.substr(nameStart == std::string::npos ? text.size() : nameStart,
                                                eol == std::string::npos ? std::string::npos : eol - nameStart));
            SelectLanguage(name);
            FParser->SetText(text);
            if (eol == std::string::npos) {
                start = FParser->Size() + 1;  // nothing after the directive
            } else {
                // Characters, not bytes: count the code points before the line break.
                start = static_cast<int>(TsxParser::Decode(text.substr(0, eol)).size()) + 1 +
                        ((cr != std::string::npos && eol + 1 < text.size() && text[eol + 1] == '\n') ? 2 : 1);
            }
        }
    }
    FParser->SetPosition(start);

    bool ok = Run(FindRule("program"));
    bool result = false;
    if (ok && tr.ErrorMsg.empty()) {
        std::string doc = "<?xml version=\"1.0\"?><program>";
        for (const auto& l : tr.Lines) doc += l;
        doc += "</program>";
        FILScript->LoadFromString(doc);
        int ti = FRoot->Find("types");
        if (ti >= 0) FILScript->Root()->Add()->Assign(*FRoot->Items(ti));
        result = true;
    }
    FProgram->SetErrorMsg(tr.ErrorMsg);
    FProgram->SetErrorPos(tr.ErrorPos);
    return result;
}
