// The INI-file library module: INI files on disk (TIniFile) or held in
// memory (TMemIniFile) for scripts, with a section convention for string
// lists and whole-file transfers through streams.
#pragma once

#include "script/sx_iinterpreter.h"

class TsxIniRTTI : public TsxRTTIModule {
public:
    explicit TsxIniRTTI(TsxScript* AScript);
};

TsxClassRef sxTCustomIniFileClass();
TsxClassRef sxTIniFileClass();
TsxClassRef sxTMemIniFileClass();
