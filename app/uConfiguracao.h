// The configuration window: the terminal driver settings of
// "MicroTerminal.ini" and the order-handling settings of the tables
// configuracao and configuracao2, opened from the main window's menu
// through TMicroTerminal::ChamaConfiguracao while the server is stopped.
#pragma once

#include <string>

#include "gui/Controls.h"
#include "gui/DBCtrls.h"

// The window's controls; the data-aware ones edit the current row of
// DMComanda->TabConfiguracao (DSConfiguracao) or TabConfiguracao2
// (DSConfiguracao2). Made for each use and freed afterwards; FConfiguracao
// points at it meanwhile. Main thread only.
class TFConfiguracao : public TForm {
public:
    explicit TFConfiguracao(TComponent* AOwner);
    ~TFConfiguracao() override;
    const char* ClassName() const noexcept override { return "TFConfiguracao"; }

    // Fills the printer list with the installed queues.
    void FormShow();
    // Lets only Backspace, Enter, digits and the decimal separator through.
    void DBEdit1KeyPress(TObject* Sender, std::string& Key);

    TDataSource* DSConfiguracao = nullptr;
    TDataSource* DSConfiguracao2 = nullptr;
    TImage* Image1 = nullptr;
    TGroupBox* GroupBox2 = nullptr;
    TRadioGroup* rgTipomesa = nullptr;
    TDBCheckBox* DBCheckBox4 = nullptr;
    TDBCheckBox* DBCheckBox1 = nullptr;
    TDBCheckBox* DBCheckBox2 = nullptr;
    TDBCheckBox* DBCheckBox3 = nullptr;
    TDBEdit* DBEdit1 = nullptr;
    TDBCheckBox* DBCheckBox6 = nullptr;
    TDBCheckBox* DBCheckBox5 = nullptr;
    TGroupBox* GroupBox1 = nullptr;
    TLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr;
    TComboBox* cbModelo = nullptr;
    TComboBox* cbEchoMode = nullptr;
    TEdit* edTerminador = nullptr;
    TEdit* edPorta = nullptr;
    TEdit* edTimeout = nullptr;
    TGroupBox* GroupBox3 = nullptr;
    TDBCheckBox* DBCheckBox7 = nullptr;
    TDBComboBox* DBComboBox1 = nullptr;
    TButton* BitBtn1 = nullptr;
    TButton* BitBtn2 = nullptr;
};

extern TFConfiguracao* FConfiguracao;

namespace app_detail {
inline constexpr const char* kDesativeServidor = "Desative o Servidor Antes de Continuar!";
inline constexpr const char* kConfiguracaoSalva = "Configuração salva com Sucesso!";
inline constexpr const char* kOperacaoCancelada = "Operação Cancelada!";
// Said when saving failed and nothing was kept (both halves put back).
inline constexpr const char* kNadaSalvo = "A configuração não foi salva: ";
} // namespace app_detail
