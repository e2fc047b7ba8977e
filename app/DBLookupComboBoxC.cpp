// The point-of-sale lookup combo box (see DBLookupComboBoxC.h).
#include "app/DBLookupComboBoxC.h"

#include "framework/DBFields.h"

// Adds a clearing menu item and a focus-sensitive caption label to the lookup combo box. The
// constructor builds the menu, owned by the control, and takes over OnEnter and OnExit; these
// restyle the label and then call the user's events. The label's style is saved on enter and put
// back on exit.
TDBLookupComboBoxC::TDBLookupComboBoxC(TComponent* AOwner) : TDBLookupComboBox(AOwner) {
    PopupMenu1 = new TPopupMenu(this);
    PopupMenu1->SetName("pm" + Name());
    Limpar1 = new TMenuItem(this);
    Limpar1->SetName("mi" + Name());
    Limpar1->SetCaption("Limpar");
    Limpar1->OnClick = [this](TObject*) { Limpar(); };
    PopupMenu1->Add(Limpar1);
    SetPopupMenu(PopupMenu1);
    OnEnter = [this](TObject* s) { ColocaTitulo(s); };
    OnExit = [this](TObject* s) { Retiratirulo(s); };
}

void TDBLookupComboBoxC::Limpar() {
    SetKeyValue(Variant(0));
    if (TDataSource* ds = DataSource(); ds && ds->DataSet())
        if (TField* f = Field()) {
            // The dataset must be editing or inserting before the field can be cleared.
            if (ds->DataSet()->State() != dsEdit && ds->DataSet()->State() != dsInsert) ds->DataSet()->Edit();
            f->Clear();
        }
}

void TDBLookupComboBoxC::Set_01Obrigatorio(bool Value) {
    FObrigatorio = Value;
    // Attach the label before setting the flag: the required style is applied only here.
    if (!FTitulo) return;
    FTitulo->Font().SetStyle(Value ? TFontStyles(FontStyle(fsBold) | FontStyle(fsUnderline))
                                   : TFontStyles(0));
}

void TDBLookupComboBoxC::ColocaTitulo(TObject* Sender) {
    if (!dynamic_cast<TDBLookupComboBox*>(Sender)) return;
    if (FTitulo) {
        oldStyle = FTitulo->Font().Style();
        FTitulo->Font().SetStyle(FontStyle(fsBold));
    }
    if (_OnEnter) _OnEnter(Sender);
}

void TDBLookupComboBoxC::Retiratirulo(TObject* Sender) {
    if (!dynamic_cast<TDBLookupComboBox*>(Sender)) return;
    if (FTitulo) FTitulo->Font().SetStyle(oldStyle);
    if (_OnExit) _OnExit(Sender);
}

void TDBLookupComboBoxC::KeyValueChanged() {
    // The base class reacts first, so _OnChange runs after its work is done.
    TDBLookupComboBox::KeyValueChanged();
    if (_OnChange) _OnChange(this);
}
