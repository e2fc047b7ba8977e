// The configuration window and the manager's dialog around it (see
// uConfiguracao.h).
#include "app/uConfiguracao.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/MicroTerminal.h"
#include "app/UFuncoes.h"
#include "app/uDMComanda.h"
#include "app/uPrincipal.h"
#include "data/access/Uni.h"
#include "framework/Cleanup.h"
#include "framework/DBFields.h"
#include "framework/FormatSettings.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "gui/Application.h"
#include "gui/Printers.h"
#include "platform/ScopeExit.h"

// Builds the settings window and runs one editing session around it, over two stores: rows of two
// tables, bound to the window's controls, and the terminal's settings file, whose values are
// copied to and from plain controls by hand. ChamaConfiguracao drives it: it loads both stores,
// shows the window modally and, on confirmation, writes the file first and the rows second. A
// failure in either write puts the old file back and drops the row changes, so the two stores stay
// in step.
TFConfiguracao* FConfiguracao = nullptr;

namespace {

// The window's lists are filled from these, and the chosen text goes unchanged to SetModelo and
// SetEchoMode, so the spelling matters and the position does not.
const std::vector<std::string> kModelos{"mtrNenhum", "mtrVT100", "mtrStxEtx", "mtrPMTG"};
const std::vector<std::string> kEchoModes{"mdeNormal", "mdeNone", "mdePassword"};

TDBCheckBox* Marcador(TForm* f, TWinControl* pai, TDataSource* ds, const char* campo, const char* texto,
                      int x, int y, int w = 200) {
    auto* c = new TDBCheckBox(f);
    c->SetCaption(texto);
    c->SetBounds(x, y, w, 18);
    c->SetParent(pai);
    c->SetDataSource(ds);
    c->SetDataField(campo);
    return c;
}

TLabel* Rotulo(TForm* f, TWinControl* pai, const char* texto, int y) {
    auto* l = new TLabel(f);
    l->SetCaption(texto);
    // The label sits 3 pixels lower than its field to centre 16 pixels of text on a box 21 high.
    l->SetBounds(10, y + 3, 60, 16);
    l->SetParent(pai);
    return l;
}

// Selects the item equal to Texto ignoring case; nothing when none is.
void SelecionaSemCaixa(TComboBox& c, const std::string& Texto) {
    auto itens = c.Items();
    for (size_t i = 0; i < itens.size(); ++i)
        if (SameText(itens[i], Texto)) {
            c.SetItemIndex(static_cast<int>(i));
            return;
        }
    // Clears the choice instead of leaving an earlier one, which would look as if it came from the
    // settings.
    c.SetItemIndex(-1);
}

void AbreOuAtualiza(TUniQuery& q) {
    if (q.Active())
        q.Refresh();
    else
        q.Open();
}

// Ends whatever edit the window left in the table and drops its unsaved
// changes, then reads the row again.
void Descarta(TUniQuery& q) {
    if (!q.Active()) return;
    // Cancel ends only the edit still open; a row already posted waits in the cached updates until
    // CancelUpdates drops it. Both steps are needed because a failure can come before or after
    // Post.
    if (q.State() == dsEdit || q.State() == dsInsert) q.Cancel();
    q.CancelUpdates();
    q.Refresh();
}

// The settings file as it was, to put back when the rows cannot be saved.
struct CopiaArquivo {
    std::string caminho;
    // Tells a missing file from an empty one: the first is restored by deleting, the second by
    // writing nothing into it.
    bool existia = false;
    std::string conteudo;
    explicit CopiaArquivo(std::string c) : caminho(std::move(c)) {
        existia = std::filesystem::exists(caminho);
        if (existia) {
            // Binary mode here and in Restaura keeps line endings byte for byte.
            std::ifstream in(caminho, std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            conteudo = ss.str();
        }
    }
    void Restaura() const {
        if (!existia) {
            std::error_code ec;
            std::filesystem::remove(caminho, ec);
            return;
        }
        // Truncating matters when the old content is shorter than the new: without it the tail of
        // the new text would remain.
        std::ofstream out(caminho, std::ios::binary | std::ios::trunc);
        out << conteudo;
        if (!out) throw Exception("Não foi possível restaurar " + caminho);
    }
};

} // namespace

TFConfiguracao::TFConfiguracao(TComponent* AOwner) : TForm(AOwner) {
    FConfiguracao = this;
    SetName("FConfiguracao");
    SetCaption("Configuração");
    SetBorderStyle(bsToolWindow);
    SetPosition(poScreenCenter);
    SetClientSize(228, 446);

    DSConfiguracao = new TDataSource(this);
    // The data module must exist before this window is built, since its tables are taken here.
    DSConfiguracao->SetDataSet(DMComanda->TabConfiguracao.get());
    DSConfiguracao2 = new TDataSource(this);
    DSConfiguracao2->SetDataSet(DMComanda->TabConfiguracao2.get());

    Image1 = new TImage(this);
    Image1->SetParent(this);
    Image1->SetAlign(alClient);
    Image1->SetStretch(true);
    Image1->SetColor(RGB(214, 224, 236));

    GroupBox2 = new TGroupBox(this);
    GroupBox2->SetCaption(" Configuração ");
    GroupBox2->SetBounds(6, 4, 216, 170);
    GroupBox2->SetParent(this);
    // Not bound to a table: ChamaConfiguracao fills it and reads it back by position, so "Mesa"
    // must stay item 0 and "Comanda" item 1.
    rgTipomesa = new TRadioGroup(this);
    rgTipomesa->SetCaption(" Tipo ");
    rgTipomesa->SetColumns(2);
    rgTipomesa->SetItems({"Mesa", "Comanda"});
    rgTipomesa->SetBounds(8, 18, 200, 42);
    rgTipomesa->SetParent(GroupBox2);
    DBCheckBox4 =
        Marcador(this, GroupBox2, DSConfiguracao, "informavendedormesa", "Informa Atendente", 10, 64);
    DBCheckBox1 = Marcador(this, GroupBox2, DSConfiguracao, "impressaoautomaticabalcao",
                           "Impressão Balcão Automática", 10, 84);
    DBCheckBox2 = Marcador(this, GroupBox2, DSConfiguracao, "cancelamentotablet",
                           "Permitir Cancel. Pelo Terminal", 10, 104);
    DBCheckBox3 =
        Marcador(this, GroupBox2, DSConfiguracao, "calculacomissao", "Calcular Comissão - %", 10, 124, 148);
    DBEdit1 = new TDBEdit(this);
    DBEdit1->SetBounds(160, 122, 48, 21);
    DBEdit1->SetParent(GroupBox2);
    DBEdit1->SetDataSource(DSConfiguracao);
    DBEdit1->SetDataField("comissaopedido");
    DBEdit1->OnKeyPress = [this](TObject* s, std::string& k) { DBEdit1KeyPress(s, k); };
    DBCheckBox6 = Marcador(this, GroupBox2, DSConfiguracao2, "naoimprimirprodutomicroterminal",
                           "Não Imprimir Item", 10, 146);
    // Its parent is the window, not a group: it stands in the gap between GroupBox2, which ends at
    // 4 + 170 = 174, and GroupBox1, which starts at 200.
    DBCheckBox5 = Marcador(this, this, DSConfiguracao, "microterminalentregapedidovenda",
                           "Entrega Pedido Venda", 16, 178);

    GroupBox1 = new TGroupBox(this);
    GroupBox1->SetCaption(" Terminal ");
    GroupBox1->SetBounds(6, 200, 216, 138);
    GroupBox1->SetParent(this);
    // Rows are 23 pixels apart for fields 21 high: the one at 18 ends at 39 and the next starts at
    // 41.
    auto campo = [this](TWinControl* c, int y) {
        c->SetBounds(74, y, 134, 21);
        c->SetParent(GroupBox1);
    };
    Label2 = Rotulo(this, GroupBox1, "Modelo", 18);
    cbModelo = new TComboBox(this, csDropDownList);
    cbModelo->SetItems(kModelos);
    campo(cbModelo, 18);
    Label3 = Rotulo(this, GroupBox1, "EchoMode", 41);
    cbEchoMode = new TComboBox(this, csDropDownList);
    cbEchoMode->SetItems(kEchoModes);
    campo(cbEchoMode, 41);
    Label4 = Rotulo(this, GroupBox1, "Terminador", 64);
    edTerminador = new TEdit(this);
    campo(edTerminador, 64);
    Label5 = Rotulo(this, GroupBox1, "Porta", 87);
    edPorta = new TEdit(this);
    campo(edPorta, 87);
    Label1 = Rotulo(this, GroupBox1, "Timeout", 110);
    edTimeout = new TEdit(this);
    campo(edTimeout, 110);

    GroupBox3 = new TGroupBox(this);
    GroupBox3->SetCaption("Impressao Item Pedido ");
    GroupBox3->SetBounds(6, 342, 216, 66);
    GroupBox3->SetParent(this);
    DBCheckBox7 =
        Marcador(this, GroupBox3, DSConfiguracao2, "mtimprimirprodutopedido", "Imprimir Producao", 10, 18);
    DBComboBox1 = new TDBComboBox(this);
    DBComboBox1->SetBounds(10, 38, 198, 21);
    DBComboBox1->SetParent(GroupBox3);
    DBComboBox1->SetDataSource(DSConfiguracao2);
    DBComboBox1->SetDataField("mtimpressoraproduto");

    BitBtn1 = new TButton(this);
    BitBtn1->SetCaption("Confirmar");
    BitBtn1->SetBounds(34, 414, 75, 25);
    BitBtn1->SetParent(this);
    BitBtn1->SetModalResult(mrOk);
    SetDefaultButton(BitBtn1);
    BitBtn2 = new TButton(this);
    BitBtn2->SetCaption("Cancelar");
    BitBtn2->SetBounds(119, 414, 75, 25);
    BitBtn2->SetParent(this);
    // ChamaConfiguracao saves on mrOk alone, so any other way of closing the window counts as a
    // cancel.
    BitBtn2->SetModalResult(mrCancel);

    OnShow = [this](TObject*) { FormShow(); };
}

TFConfiguracao::~TFConfiguracao() {
    OnShow = nullptr;
    // Cleared only if it still points here, since a window built later would have put its own
    // address in it.
    if (FConfiguracao == this) FConfiguracao = nullptr;
}

void TFConfiguracao::FormShow() {
    // The bound text stays as the row has it, also when it names no queue.
    std::string atual = DBComboBox1->Text();
    DBComboBox1->ClearItems();
    for (const std::string& nome : gui::PrinterNames())
        DBComboBox1->AddItem(nome);
    DBComboBox1->SetText(atual);
}

// Emptying Key swallows the keystroke. Digits, backspace, Enter and the decimal separator pass;
// with the Brazilian format set in main, "7,5" can be typed but the point in "7.5" is dropped. An
// accented letter, more than one byte long, is dropped too.
void TFConfiguracao::DBEdit1KeyPress(TObject*, std::string& Key) {
    if (Key == "\b" || Key == "\r") return;
    if (Key.size() == 1 && ((Key[0] >= '0' && Key[0] <= '9') || Key[0] == FormatSettings().DecimalSeparator))
        return;
    Key.clear();
}

void TMicroTerminal::ChamaConfiguracao() {
    TDMComanda& dm = *DMComanda;
    if (dm.RUDUMicroTerminal->Ativo()) {
        app_detail::MostraMensagem(app_detail::kDesativeServidor);
        return;
    }
    // The start connects its sessions, not this data module: its link is
    // made here (or made again after an outage), with the settings open.
    ReconectaBanco();
    TUniQuery& tab = *dm.TabConfiguracao;
    TUniQuery& tab2 = *dm.TabConfiguracao2;
    // Declared before the guard below, so on leaving the tables are discarded first, while the
    // window bound to them still exists.
    auto janela = std::make_unique<TFConfiguracao>(FPrincipal);
    // Whatever happens below, the tables end with no pending edit: a
    // failure leaves neither half of the settings saved.
    // Both are discarded whatever the first one does; while a failure
    // leaves, the guard keeps that one.
    platform::ScopeExit limpa([&] {
        TFirstError primeiro;
        primeiro.Run([&] { Descarta(tab); });
        primeiro.Run([&] { Descarta(tab2); });
        primeiro.Rethrow();
    });

    AbreOuAtualiza(tab);
    AbreOuAtualiza(tab2);
    LeriniMicroterminal();
    SelecionaSemCaixa(*janela->cbModelo, Modelo());
    janela->edPorta->SetText(Porta());
    SelecionaSemCaixa(*janela->cbEchoMode, EchoMode());
    janela->edTimeout->SetText(std::to_string(TimeOut()));
    janela->edTerminador->SetText(Terminador());
    // Position 0 stands for true, and the save below makes the reverse conversion; change both
    // together.
    janela->rgTipomesa->SetItemIndex(dm.Configuracao("tipomesa") ? 0 : 1);
    // Both tables enter edit state before the window opens, so the Post calls after it are valid
    // even when nothing was changed.
    tab.Edit();
    tab2.Edit();

    if (janela->ShowModal() != mrOk) {
        Descarta(tab);
        Descarta(tab2);
        // Both tables are already discarded, so the guard has nothing left to do. Had one of those
        // calls thrown, it would still be armed and would try both again.
        limpa.Release();
        app_detail::MostraMensagem(app_detail::kOperacaoCancelada);
        return;
    }

    // Everything is read and checked before anything is written.
    const int timeOut = StrToInt(janela->edTimeout->Text());
    tab.FieldByName("tipomesa")->SetAsBoolean(janela->rgTipomesa->ItemIndex() == 0);
    // Post only moves the edit into the cached updates; the database gets it at ApplyUpdates.
    tab.Post();
    tab2.Post();

    // Must be taken before SalvaConfiguracao overwrites the file.
    CopiaArquivo ini(app_detail::PastaConfiguracao() + "MicroTerminal.ini");
    SetModelo(janela->cbModelo->Text());
    SetPorta(janela->edPorta->Text());
    SetEchoMode(janela->cbEchoMode->Text());
    SetTimeOut(timeOut);
    SetTerminador(janela->edTerminador->Text());
    try {
        // The file goes first because it can be put back from the copy, while a committed
        // transaction cannot be undone. If this call throws, the rows are never sent.
        SalvaConfiguracao();
        // Both rows in one transaction: both are saved or neither.
        dm.UniConexao->ApplyUpdates(std::vector<TDAConnectionClient*>{&tab, &tab2});
    } catch (const std::exception& e) {
        std::string motivo = e.what();
        try {
            ini.Restaura();
        } catch (const std::exception& e2) {
            // A failed restore is added to the message instead of replacing it, so the first cause
            // is still shown.
            motivo += " (" + std::string(e2.what()) + ")";
        }
        // The setters above already changed the values in memory; reading the file again brings
        // them back in line with it. The throw that follows leaves the guard armed, which drops
        // the posted rows.
        LeriniMicroterminal();
        throw Exception(app_detail::kNadaSalvo + motivo);
    }
    // Released only once both stores are written: a failure in the refreshes below no longer means
    // that nothing was saved.
    limpa.Release();
    tab.Refresh();
    tab2.Refresh();
    ConfiguraComponente();
    app_detail::MostraMensagem(app_detail::kConfiguracaoSalva);
}
