// The script processor of the PostgreSQL provider: a script's text is cut
// into statements by the PostgreSQL lexer, so dollar-quoted bodies, quoted
// identifiers and nested comments keep their semicolons.
#pragma once

#include "data/access/DAScript.h"

// Owned by the script that runs it (or by the caller of the provider's class
// reference, which makes one without a script); used on the script's thread.
class TPgScriptProcessor : public TDAScriptProcessor {
public:
    explicit TPgScriptProcessor(TDAScript* Owner = nullptr) : TDAScriptProcessor(Owner) {}

protected:
    TSQLParserClass GetParserClass() override;
};
