// The main window (see uPrincipal.h).
#include "app/uPrincipal.h"

#include <filesystem>

#include "app/AppEvents.h"
#include "app/DBGridC.h"
#include "app/RxTrayIcon.h"
#include "app/UFuncoes.h"
#include "app/uDMComanda.h"
#include "data/storage/MemDS.h"
#include "framework/DBFields.h"
#include "gui/Application.h"
#include "gui/DBCtrls.h"
#include "platform/InstanceLock.h"
#include "platform/ScopeExit.h"

TFPrincipal* FPrincipal = nullptr;

namespace {

// A picture the deployer put beside the program, or the drawn default.
void CarregaImagem(TImage& Imagem, const char* Arquivo, const std::function<void(TPngImage&)>& Desenha) {
    const std::string caminho = app_detail::PastaConfiguracao() + Arquivo;
    if (std::filesystem::exists(caminho)) {
        try {
            Imagem.LoadFromFile(caminho);
            return;
        } catch (const std::exception& e) {
            app_detail::MostraMensagem(std::string(Arquivo) + ": " + e.what());
        }
    }
    TPngImage png;
    Desenha(png);
    Imagem.Picture().SetGraphic(&png);
    Imagem.PictureChanged();
}

void DesenhaFundo(TPngImage& P) {
    P.SetSize(550, 180);
    TCanvas& c = P.Canvas();
    for (int y = 0; y < 180; ++y) {
        int v = 0xE8 - y / 6;
        c.Brush().SetColor(RGB(v - 30, v - 10, v));
        c.FillRect(TRect{0, y, 550, y + 1});
    }
}

void DesenhaLogo(TPngImage& P) {
    P.SetSize(232, 166);
    TCanvas& c = P.Canvas();
    c.Brush().SetColor(clWhite);
    c.FillRect(TRect{0, 0, 232, 166});
    // A terminal: a keypad under a two-line display.
    c.Brush().SetColor(RGB(60, 70, 90));
    c.Pen().SetColor(RGB(40, 45, 60));
    c.RoundRect(76, 14, 156, 104, 12, 12);
    c.Brush().SetColor(RGB(150, 200, 120));
    c.FillRect(TRect{84, 22, 148, 42});
    c.Brush().SetColor(RGB(220, 220, 225));
    for (int l = 0; l < 4; ++l)
        for (int k = 0; k < 4; ++k)
            c.FillRect(TRect{86 + k * 15, 50 + l * 12, 96 + k * 15, 58 + l * 12});
    c.SetBkMode(bkTransparent);
    c.Font().SetName("Tahoma");
    c.Font().SetHeight(-20);
    c.Font().SetStyle(FontStyle(fsBold));
    c.Font().SetColor(RGB(40, 60, 110));
    const std::string nome = "MicroTerminal";
    c.TextOut((232 - c.TextWidth(nome)) / 2, 112, nome);
    c.Font().SetHeight(-11);
    c.Font().SetStyle(0);
    c.Font().SetColor(RGB(90, 90, 90));
    const std::string sub = "servidor de terminais";
    c.TextOut((232 - c.TextWidth(sub)) / 2, 140, sub);
}

void DesenhaIcone(TPngImage& P) {
    P.SetSize(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            P.SetPixelRGBA(x, y, clWhite, 0);
    TCanvas& c = P.Canvas();
    c.Brush().SetColor(RGB(60, 70, 90));
    c.Pen().SetColor(RGB(30, 35, 45));
    c.RoundRect(4, 1, 28, 31, 6, 6);
    c.Brush().SetColor(RGB(150, 220, 120));
    c.FillRect(TRect{7, 4, 25, 11});
    c.Brush().SetColor(RGB(230, 230, 235));
    for (int l = 0; l < 3; ++l)
        for (int k = 0; k < 3; ++k)
            c.FillRect(TRect{8 + k * 6, 14 + l * 5, 12 + k * 6, 17 + l * 5});
}

} // namespace

TFPrincipal::TFPrincipal() : TForm(nullptr) {
    FPrincipal = this;
    SetName("FPrincipal");
    SetCaption(app_detail::kTituloPrincipal);
    SetBorderStyle(bsSingle);
    SetBorderIcons(true, false);
    SetPosition(poScreenCenter);
    SetClientSize(550, 180);

    Image1 = new TImage(this);
    Image1->SetParent(this);
    Image1->SetAlign(alClient);
    Image1->SetStretch(true);
    CarregaImagem(*Image1, app_detail::kArquivoFundo, DesenhaFundo);

    pnFundo = new TPanel(this);
    pnFundo->SetBevel(false);
    pnFundo->SetParent(this);
    pnFundo->SetAlign(alClient);
    pnFundo->SetPadding(3);

    pnPrincipal = new TPanel(this);
    pnPrincipal->SetBevel(false);
    pnPrincipal->SetColor(clWhite);
    pnPrincipal->SetParent(pnFundo);
    pnPrincipal->SetAlign(alClient);

    imgLogoCliente = new TImage(this);
    imgLogoCliente->SetBounds(0, 0, 232, 166);
    imgLogoCliente->SetParent(pnPrincipal);
    imgLogoCliente->SetAlign(alRight);
    imgLogoCliente->SetStretch(true);
    CarregaImagem(*imgLogoCliente, app_detail::kArquivoLogo, DesenhaLogo);

    GroupBox1 = new TGroupBox(this);
    GroupBox1->SetCaption(" Lista de Terminais ");
    GroupBox1->SetBounds(6, 2, 301, 135);
    GroupBox1->SetParent(pnPrincipal);

    DSMicroTerminal = new TDataSource(this);
    DSMicroTerminal->SetDataSet(DMComanda->ListaMicroTerminal.get());
    DBGridC1 = new TDBGridC(this);
    DBGridC1->SetParent(GroupBox1);
    DBGridC1->SetAlign(alClient);
    DBGridC1->SetReadOnly(true);
    DBGridC1->_01OrdenaPorTitulo = true;
    DBGridC1->TitleFont().SetName("Tahoma");
    DBGridC1->TitleFont().SetHeight(-11);
    DBGridC1->SetColumnWidth("ip", 95);
    DBGridC1->SetDataSource(DSMicroTerminal);

    btnAtivar = new TButton(this);
    btnAtivar->SetCaption("Ativar");
    btnAtivar->SetBounds(6, 141, 75, 25);
    btnAtivar->SetParent(pnPrincipal);
    btnAtivar->OnClick = [this](TObject*) { btnAtivarClick(); };
    btnDesativar = new TButton(this);
    btnDesativar->SetCaption("Desativar");
    btnDesativar->SetBounds(87, 141, 75, 25);
    btnDesativar->SetParent(pnPrincipal);
    btnDesativar->SetEnabled(false);
    btnDesativar->OnClick = [this](TObject*) { btnDesativarClick(); };

    MainMenu1 = new TMainMenu(this);
    Configurao1 = new TMenuItem(this);
    Configurao1->SetCaption("Configuração");
    Configurao1->OnClick = [this](TObject*) { Configurao1Click(); };
    Sair1 = new TMenuItem(this);
    Sair1->SetCaption("Sair");
    Sair1->OnClick = [this](TObject*) { Sair1Click(); };
    MainMenu1->Add(Configurao1);
    MainMenu1->Add(Sair1);
    SetMenu(MainMenu1);
    SetClientSize(550, 180);

    AppEvents = new TAppEvents(this);
    AppEvents->OnMinimize = [this](TObject*) { AppEventsMinimize(); };
    // Its stored hint and mouse settings become the application's.
    AppEvents->Loaded();

    RxTrayIcon1 = new TRxTrayIcon(this);
    // The icon joins the notification area when the window is shown
    // (Mostra): the headless program never puts it there.
    RxTrayIcon1->BeginLoading();
    {
        TImage icone(nullptr);
        CarregaImagem(icone, app_detail::kArquivoIcone, DesenhaIcone);
        RxTrayIcon1->SetIcon(icone.Picture().Graphic());
    }
    RxTrayIcon1->OnDblClick = [this](TObject*) { RxTrayIcon1DblClick(); };
    RxTrayIcon1->OnAreaChanged = [this](TRxTrayIcon*, bool disponivel) {
        if (disponivel) {
            app_detail::RegistraAviso(app_detail::kBandejaVoltou);
        } else if (!Visible()) {
            // Nothing would bring the window back now.
            app_detail::RegistraAviso(app_detail::kBandejaSumiu);
            SetWindowState(wsNormal);
            Show();
        }
    };

    Timer1 = new TTimer(this);
    Timer1->SetEnabled(false);
    Timer1->SetInterval(3000);
    Timer1->OnTimer = [this](TObject*) { Timer1Timer(); };

    OnShow = [this](TObject*) { FormShow(); };
    OnClose = [this](TObject*, TCloseAction&) { FormClose(); };

    ConfiguraCamposTerminais();
    TMemDataSet* q = DMComanda->ListaMicroTerminal.get();
    auto anterior = q->AfterOpen;
    q->AfterOpen = [this, anterior](TDataSet* ds) {
        if (anterior) anterior(ds);
        ConfiguraCamposTerminais();
    };
}

TFPrincipal::~TFPrincipal() {
    // The dialogs go before the component stops reporting to them.
    if (DMComanda) {
        DMComanda->RUDUMicroTerminal->Desativar();
        DMComanda->ListaMicroTerminal->AfterOpen = nullptr;
    }
    OnClose = nullptr;
    OnShow = nullptr;
    MicroTerminal.reset();
    // The grid lets go of the list before the window's parts are freed.
    DBGridC1->SetDataSource(nullptr);
    if (FPrincipal == this) FPrincipal = nullptr;
}

void TFPrincipal::ConfiguraCamposTerminais() {
    TMemDataSet& q = *DMComanda->ListaMicroTerminal;
    if (!q.Active()) return;
    struct Coluna {
        const char* campo;
        const char* titulo;
        const char* valores; // Boolean display texts, or null
    } colunas[] = {
        {"ip", "IP", nullptr},
        {"entrega", "Entrega", "SIM;NÃO"},
        {"liberaentrega", "Libera Entrega / Mesa", "SIM;NÃO"},
        {"somentealerta", "somentealerta", nullptr},
    };
    for (const char* oculto : {"codmicroterminal", "status", "codpedido", "codmesa"})
        if (TField* f = q.FindField(oculto)) f->SetVisible(false);
    for (const Coluna& c : colunas)
        if (TField* f = q.FindField(c.campo)) {
            f->SetDisplayLabel(c.titulo);
            if (c.valores) {
                if (auto* b = dynamic_cast<TBooleanField*>(f)) b->SetDisplayValues(c.valores);
            }
        }
    DBGridC1->Reload();
    for (int i = 0; i < DBGridC1->ColumnCount(); ++i) {
        TColumn* col = DBGridC1->Columns(i);
        if (TField* f = col->Field()) col->SetTitleCaption(f->DisplayName());
    }
}

bool TFPrincipal::FormCreate() {
    // Taken before anything else: a second copy touches neither the
    // database nor the first copy's port.
    FInstancia = platform::InstanceLock::OfUser(app_detail::kNomeInstancia);
    if (!FInstancia->Held()) {
        app_detail::MostraMensagem(FInstancia->Error().empty()
                                       ? std::string(app_detail::kJaExecutando)
                                       : "Trava de instância única: " + FInstancia->Error());
        return false;
    }
    // A refused terminal setting is said before any database login (which
    // may take its whole time-out): the start ends there.
    app_detail::ValidaConfiguracaoTerminal(app_detail::PastaConfiguracao() + "MicroTerminal.ini");
    // The terminal server first, whatever the database does: after a power
    // cut the PC is often up before its database, and the terminals get
    // the error screen until it answers. The database work runs on a
    // session, where a stop ends it, and its failure is shown without
    // waiting for the box's OK.
    btnAtivarClick();
    MicroTerminal->IniciaBanco();
    return true;
}

void TFPrincipal::Mostra() {
    Show();
    // The icon is added once loading of the window's parts ends.
    if (RxTrayIcon1->ComponentState() & csLoading) RxTrayIcon1->EndLoading();
}

void TFPrincipal::btnAtivarClick() {
    // A port or time-out out of range is refused before anything changes:
    // a server already running goes on as it was.
    app_detail::ValidaConfiguracaoTerminal(app_detail::PastaConfiguracao() + "MicroTerminal.ini");
    MicroTerminal.reset();
    MicroTerminal = std::make_unique<TMicroTerminal>();
    // The buttons follow the server also when activating fails.
    platform::ScopeExit botoes([this] { AtualizaBotoes(); });
    MicroTerminal->Inicializar();
}

void TFPrincipal::btnDesativarClick() {
    if (MicroTerminal) MicroTerminal->Desativar();
    AtualizaBotoes();
}

void TFPrincipal::FormClose() {
    Timer1->SetEnabled(false);
    // What the terminals' steps already stored reaches their displays
    // before the links close (for a second at most); nothing is stored
    // from here on.
    if (MicroTerminal) MicroTerminal->Desativar();
    DMComanda->RUDUMicroTerminal->Desativar();
    AtualizaBotoes();
}

void TFPrincipal::AtualizaBotoes() {
    const bool ativo = DMComanda->RUDUMicroTerminal->Ativo();
    btnAtivar->SetEnabled(!ativo);
    btnDesativar->SetEnabled(ativo);
}

bool TFPrincipal::btnAtivarEnabled() const {
    return btnAtivar->Enabled();
}

bool TFPrincipal::btnDesativarEnabled() const {
    return btnDesativar->Enabled();
}

void TFPrincipal::Configurao1Click() {
    if (!MicroTerminal) MicroTerminal = std::make_unique<TMicroTerminal>();
    MicroTerminal->ChamaConfiguracao();
    AtualizaBotoes();
}

void TFPrincipal::Sair1Click() {
    Close();
}

void TFPrincipal::FormShow() {
    Timer1->SetEnabled(true);
}

void TFPrincipal::EscondeNaBandeja() {
    if (!RxTrayIcon1->Added()) {
        if (!FSemBandejaAvisado) app_detail::RegistraAviso(app_detail::kSemBandeja);
        FSemBandejaAvisado = true;
        return;
    }
    Hide();
    SetWindowState(wsMinimized);
}

void TFPrincipal::Timer1Timer() {
    Timer1->SetEnabled(false);
    EscondeNaBandeja();
}

void TFPrincipal::AppEventsMinimize() {
    EscondeNaBandeja();
}

void TFPrincipal::RxTrayIcon1DblClick() {
    // Normal before shown: a hidden window that is shown while minimized
    // stays iconic on X11 whatever state it gets afterwards.
    SetWindowState(wsNormal);
    Show();
    Timer1->SetEnabled(false);
    gui::BringApplicationToFront();
}
