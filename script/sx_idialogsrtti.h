// The dialogs library module: the common dialogs (file open and save,
// colour, font; print and printer setup raise, as this platform has none)
// and the message and input boxes for scripts.
#pragma once

#include "script/sx_iinterpreter.h"

class TsxDialogsRTTI : public TsxRTTIModule {
public:
    explicit TsxDialogsRTTI(TsxScript* AScript);
};
