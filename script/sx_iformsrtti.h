// The forms library module: windows, controls, the application object, their
// constants and their events for scripts, over the widget layer of
// gui. Controls the widget layer does not have (memo, list box,
// radio button, scroll box) are named but cannot be created here: creating
// one raises an error saying so.
#pragma once

#include "script/sx_iinterpreter.h"

class TsxFormsRTTI : public TsxRTTIModule {
public:
    explicit TsxFormsRTTI(TsxScript* AScript);
};
