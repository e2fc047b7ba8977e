// SQL text through the lexer (the generic and the PostgreSQL dialect, any
// switch settings, from a string and from a stream) and through the clause
// editing that adds filters and sort orders to a SELECT. The lexer always
// reaches the end; a stream gives the tokens the string gives.
//
// Input: one byte of switches, a condition, NUL, an ORDER BY list, NUL,
// then the SQL text.
#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "data/postgresql/PgParser.h"
#include "data/storage/CLRClasses.h"
#include "data/storage/CRClauseEdit.h"
#include "data/storage/CRParser.h"
#include "framework/Streams.h"
#include "framework/Text.h"
#include "platform/Exception.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Tokens = std::vector<std::pair<int, std::string>>;

void Configure(TParser& parser, std::uint8_t switches) {
    parser.SetOmitBlank(switches & 2);
    parser.SetOmitComment(switches & 4);
    parser.SetOmitKeywords(switches & 8);
    parser.SetUppered(switches & 16);
    parser.SetQuotedString(switches & 32);
    parser.SetAdvancedStringParsing(switches & 64);
}

Tokens Lex(TParser& parser) {
    Tokens out;
    std::string lexem;
    // Every token but the last consumes at least one byte.
    const std::size_t bound = 2 * static_cast<std::size_t>(parser.GetTextLength()) + 16;
    for (;;) {
        const int code = parser.GetNext(lexem);
        out.emplace_back(code, lexem);
        if (code == lcEnd) break;
        fuzz::Check(out.size() <= bound, "the lexer reaches the end of the text");
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t switches = in.Byte();
    const std::string condition = in.Until('\0'), order = in.Until('\0'), sql = in.Rest();
    const TSQLParserClass dialect = (switches & 1) ? &NewSQLParser<TPgParser> : &NewSQLParser<TSQLParser>;

    Tokens fromText;
    try {
        std::unique_ptr<TSQLParser> parser = dialect(sql);
        Configure(*parser, switches);
        fromText = Lex(*parser);
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }
    if (!fromText.empty() && IsValidUtf8(sql)) {
        TMemoryStream stream;
        stream.WriteString(sql);
        stream.SetPosition(0);
        std::unique_ptr<TSQLParser> parser;
        if (switches & 1)
            parser = std::make_unique<TPgParser>(&stream, Encoding::UTF8());
        else
            parser = std::make_unique<TSQLParser>(&stream, -1, Encoding::UTF8());
        Configure(*parser, switches);
        Tokens fromStream;
        try {
            std::string lexem;
            for (std::size_t n = 0; n <= fromText.size(); ++n) {
                const int code = parser->GetNext(lexem);
                fromStream.emplace_back(code, lexem);
                if (code == lcEnd) break;
            }
        } catch (const Exception&) {
            // Refusing the input with the library's own error is allowed.
        }
        fuzz::Check(fromStream == fromText, "a stream lexes as the same text does");
    }

    try {
        _GetFrom(sql, dialect, switches & 4);
        _GetWhere(sql, dialect, switches & 4);
        _GetOrderBy(sql, dialect);
        _AddWhere(sql, condition, dialect, switches & 4);
        _SetWhere(sql, condition, dialect, switches & 4);
        _SetOrderBy(sql, order, dialect);
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }
    return 0;
}
