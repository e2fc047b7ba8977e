// The PostgreSQL script processor: statements split by the PostgreSQL lexer.
#include "data/postgresql/PgScriptProcessor.h"

#include "data/postgresql/PgParser.h"

TSQLParserClass TPgScriptProcessor::GetParserClass() {
    return NewSQLParser<TPgParser>;
}
