// A script given as SQL text, cut into statements by the script processor
// (with the generic lexer and with the PostgreSQL one, under the default
// delimiter or one set by the input) without running them. Cutting always
// ends, and every string literal of a statement is one of the script's own
// literals as written: cutting may drop blanks around statements, never
// change a literal's value.
//
// Input: one byte of switches, a delimiter, NUL, then the script's text.
#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "data/access/DAScript.h"
#include "data/postgresql/PgParser.h"
#include "data/storage/CRParser.h"
#include "platform/Exception.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace {

// A processor over the chosen lexer, the one the provider's processor uses
// or the generic one.
class Processor : public TDAScriptProcessor {
public:
    Processor(TDAScript* Owner, TSQLParserClass Lexer) : TDAScriptProcessor(Owner), FLexer(Lexer) {}

protected:
    TSQLParserClass GetParserClass() override { return FLexer; }

private:
    TSQLParserClass FLexer;
};

class Script : public TDAScript {
public:
    explicit Script(TSQLParserClass Lexer) : TDAScript(nullptr), FLexer(Lexer) {}

protected:
    std::unique_ptr<TDAScriptProcessor> CreateProcessor() override {
        return std::make_unique<Processor>(this, FLexer);
    }

private:
    TSQLParserClass FLexer;
};

// The string literals of a text as the processor's lexer reads them.
std::multiset<std::string> Literals(TSQLParserClass Lexer, const std::string& Text) {
    std::unique_ptr<TSQLParser> parser = Lexer(Text);
    parser->SetOmitBlank(false);
    parser->SetOmitComment(false);
    parser->SetUppered(false);
    parser->SetQuotedString(true);
    parser->SetAdvancedStringParsing(true);
    std::multiset<std::string> found;
    std::string lexem;
    const std::size_t bound = 2 * Text.size() + 16;
    for (std::size_t n = 0;; ++n) {
        const int code = parser->GetNext(lexem);
        if (code == lcEnd) break;
        fuzz::Check(n <= bound, "the lexer reaches the end of the text");
        if (code == lcString) found.insert(lexem);
    }
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t switches = in.Byte();
    const std::string delimiter = in.Until('\0');
    const std::string text = in.Rest();
    const TSQLParserClass lexer = (switches & 1) ? &NewSQLParser<TPgParser> : &NewSQLParser<TSQLParser>;
    Script script(lexer);
    try {
        if ((switches & 2) && !delimiter.empty()) script.SetDelimiter(delimiter);
        script.SetSQL(text);
        const std::multiset<std::string> own = Literals(lexer, text);
        for (const TDAStatement& statement : script.Statements())
            for (const std::string& literal : Literals(lexer, statement.SQL))
                fuzz::Check(own.count(literal) > 0, "a statement's literals are the script's own");
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }
    return 0;
}
