// Control event adapters: one class per host event signature, each turning
// the host's event arguments into a script procedure's parameters and
// writing the by-reference ones back.
//
// Hosts fire an event through framework::EventHandler with the arguments in
// the signature's order; after the call they read back the by-reference
// ones from the same places:
//   TsxNotifyEvent      (Sender)
//   TsxMouseEvent       (Sender, Button 0 left 1 right 2 middle, Shift, X, Y)
//   TsxMouseMoveEvent   (Sender, Shift, X, Y)
//   TsxKeyEvent         (Sender, var Key: Integer, Shift)
//   TsxKeyPressEvent    (Sender, var Key: one-character text)
//   TsxCloseEvent       (Sender, var Action: 0 none 1 hide 2 free 3 minimize)
//   TsxCloseQueryEvent  (Sender, var CanClose: Boolean)
//   TsxCanResizeEvent   (Sender, var NewWidth, var NewHeight: Integer, var Resize: Boolean)
// Shift is the host's shift state as bits (0 Shift, 1 Alt, 2 Ctrl, 3 left,
// 4 right, 5 middle button, 6 double click, 7 the next flag); the
// procedure sees the first eight. A procedure may declare fewer parameters
// than its event passes: it gets the first ones, and a by-reference value
// it does not declare stays as the host passed it.
// Adapters run on the thread that fires the event (the main thread).
#pragma once

#include "script/sx_iinterpreter.h"

#define SX_EVENT_ADAPTER(NAME)                                                                               \
    class NAME : public TsxCustomEvent {                                                                     \
    public:                                                                                                  \
        using TsxCustomEvent::TsxCustomEvent;                                                                \
        void DoEvent(std::vector<Variant>& Args) override;                                                   \
        int ArgumentCount() const override;                                                                  \
        static std::unique_ptr<TsxCustomEvent> Create(void* Instance, TsxProcVariable* Handler) {            \
            return std::make_unique<NAME>(Instance, Handler);                                                \
        }                                                                                                    \
    }

SX_EVENT_ADAPTER(TsxNotifyEvent);
SX_EVENT_ADAPTER(TsxMouseEvent);
SX_EVENT_ADAPTER(TsxMouseMoveEvent);
SX_EVENT_ADAPTER(TsxKeyEvent);
SX_EVENT_ADAPTER(TsxKeyPressEvent);
SX_EVENT_ADAPTER(TsxCloseEvent);
SX_EVENT_ADAPTER(TsxCloseQueryEvent);
SX_EVENT_ADAPTER(TsxCanResizeEvent);

#undef SX_EVENT_ADAPTER
