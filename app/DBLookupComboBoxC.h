// The point-of-sale screens' lookup combo box: a caption label that turns
// bold while the box has the focus, a required flag shown on that label,
// and a "Limpar" popup item that clears the choice and the bound field.
#pragma once

#include "gui/DBCtrls.h"

// Takes the control's enter and exit events; the user's go into _OnEnter,
// _OnExit and _OnChange. Owns its popup menu. Main thread only.
class TDBLookupComboBoxC : public TDBLookupComboBox {
public:
    explicit TDBLookupComboBoxC(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TDBLookupComboBoxC"; }

    TLabel* _02Titulo() const { return FTitulo; }
    void Set_02Titulo(TLabel* Value) { FTitulo = Value; }
    bool _01Obrigatorio() const { return FObrigatorio; }
    void Set_01Obrigatorio(bool Value);
    // Kept with the form data; no operation reads it.
    bool _04VerificaDuplicado = false;
    TNotifyEvent _OnEnter;
    TNotifyEvent _OnExit;
    TNotifyEvent _OnChange;

    // Key value 0 and, with a bound field, the field cleared.
    void Limpar();
    void ColocaTitulo(TObject* Sender);
    void Retiratirulo(TObject* Sender);

    TPopupMenu* PopupMenu1 = nullptr;
    TMenuItem* Limpar1 = nullptr;

protected:
    void KeyValueChanged() override;

private:
    TLabel* FTitulo = nullptr;
    bool FObrigatorio = false;
    TFontStyles oldStyle = 0;
};
