// The login dialog's model: built-in captions, the settings file of the
// user, the server history and the steps around showing the form.
#include "data/access/DAConnectDialog.h"

#include "data/access/AccessAssert.h"
#include "data/access/DBAccess.h"
#include "data/access/Uni.h"
#include "framework/DB.h"
#include "framework/IniFiles.h"
#include "framework/Streams.h"
#include "framework/Strings.h"
#include "platform/Paths.h"
#include "platform/ScopeExit.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

// Runs a login around a form that the program installs here. Execute() loads the last login into
// the connection, calls the form, and on confirmation writes the server history and then the login
// to one ini file; otherwise the connection gets its earlier values back. Reading opens that file
// directly, while writing goes through OpenSettings(), which restricts access to it first.
// Captions come from a built-in table through SetLabelSet(), and changing one by hand turns the
// label set into lsCustom.
TShowConnectFormProc ShowConnectFormProc;

namespace {

// Rows: caption, user name, password, server, connect, cancel, database,
// port, protocol, provider, data source, schema, connect mode, mode.
constexpr int CaptionCount = 14;
// Rows must stay in the order of TLabelSet from lsEnglish on, because ConnectDialogString()
// computes the row from the enum value. Each row needs all 14 texts: a missing one would be a null
// pointer, from which no std::string can be made.
const char* const Captions[][CaptionCount] = {
    // lsEnglish
    {"Connect", "User Name", "Password", "Server", "Connect", "Cancel", "Database", "Port", "Protocol",
     "Provider", "Data source", "Schema", "Connect Mode", "Mode"},
    // lsFrench
    {"Ouverture de session", "Nom utilisateur", "Mot de passe", "Serveur", "Ok", "Annuler", "Base de donnees",
     "Port", "Protocole", "Fournisseur", "Donnees de Soruce", "Schéma", "Mode de connexion", "Mode"},
    // lsGerman
    {"Anmeldung", "Benutzername", "Kennwort", "Host-Zeichenfolge", "Ok", "Abbrechen", "Datenbank", "Tor",
     "Protokoll", "Versorger", "Datenquelle", "Schema", "Verbindungsmodus", "Modus"},
    // lsItalian
    {"Connessione", "Nome Utente", "Parola d'ordine", "Stringa Conn.Host", "Ok", "Elimina", "Base di dati",
     "Orificio", "Protocollo", "Fornitore", "Fonte di dati", "Schema", "Modalità di connessione", "Modalità"},
    // lsPolish
    {"Rejestracja", "Użytkownik", "Hasło", "Opis hosta", "Ok", "Anuluj", "Baza Danych", "Port", "Protokół",
     "Dostawca", "Źródło Danych", "Schemat", "Tryb połączenia", "Tryb"},
    // lsPortuguese
    {"Iniciar Sessão", "Nome do Usuário", "Senha", "Servidor", "Ok", "Cancelar", "Base de dados", "Porta",
     "Protocolo", "Fornecedor", "Origem dos dados", "Esquema", "Modo de conexão", "Modo"},
    // lsRussian
    {"Соединение", "Имя", "Пароль", "Сервер", "Соединить", "Отмена", "База данных", "Порт", "Протокол",
     "Провайдер", "Источник данных", "Схема", "Режим соединения", "Режим"},
    // lsSpanish
    {"Conectar", "Usuario", "Clave", "Cadena Conexiyn", "Ok", "Cancelar", "Base de datos", "Puerto",
     "Protocolo", "Abastecedor", "Fuente de datos", "Esquema", "Modo de conexión", "Modo"},
};

// Works byte by byte on its own copy of the text. The unsigned char parameter matters: passing a
// negative char to tolower is undefined.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The settings file opened for writing. It may hold a saved password, in a
// form anyone can turn back into the password: only its owner may read it.
// The folder is made the owner's alone (0700) and the file readable and
// writable by the owner only (0600), an existing one included; a file
// written later keeps its mode. Raises when that cannot be done, so that
// nothing is written to a file others can read.
std::unique_ptr<TIniFile> OpenSettings() {
    namespace fs = std::filesystem;
    const std::string file = TCustomConnectDialog::SettingsFileName();
    const fs::path folder = fs::path(file).parent_path();
    // One error code runs through all the steps: each runs only while the earlier ones succeeded,
    // so the first failure is the one reported below.
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    // An empty file is created first so that its mode can be set before any login is written. The
    // folder is already closed to others by then, which covers the moment when the new file still
    // has its default mode.
    if (!ec && !fs::exists(file, ec) && !ec) std::ofstream(file, std::ios::app).close();
    if (!ec)
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    if (ec) throw EFCreateError("Cannot keep the settings file \"" + file + "\" private. " + ec.message());
    return std::make_unique<TIniFile>(file);
}

} // namespace

std::string ConnectDialogString(TLabelSet Set, int Index) {
    if (Index < 0 || Index >= CaptionCount) return std::string();
    // The enum counts from lsCustom = 0 but the table starts at English, hence the minus one:
    // lsGerman (3) reads row 2. lsCustom, lsEnglish and values out of range read row 0.
    const int row = (Set >= lsFrench && Set <= lsSpanish) ? Set - 1 : 0;
    return Captions[row][Index];
}

// ---- options -----------------------------------------------------------------------------------

void TConnectDialogOption::SetCaption(const std::string& Value) {
    // Setting the same caption again must not count as a change, or it would turn the dialog's
    // label set into lsCustom.
    if (Value == FCaption) return;
    FCaption = Value;
    if (FOwner) FOwner->OptionChanged();
}

void TConnectDialogOption::SetOrder(int Value) {
    // Only the sign is checked. Two fields may share an order; GetOptions() then keeps them in its
    // own sequence.
    if (Value < 0) throw Exception("The order of a dialog field cannot be negative");
    FOrder = Value;
}

void TConnectDialogOption::AssignTo(TPersistent* Dest) const {
    if (auto* d = dynamic_cast<TConnectDialogOption*>(Dest)) {
        // Goes through the setter so that the receiving dialog hears of the new caption and drops
        // its label set; visibility has no such effect and is copied directly.
        d->SetCaption(FCaption);
        d->FVisible = FVisible;
        return;
    }
    TPersistent::AssignTo(Dest);
}

// ---- the dialog --------------------------------------------------------------------------------

TCustomConnectDialog::TCustomConnectDialog(TComponent* Owner)
    : TComponent(Owner), FServerOption(std::make_unique<TConnectDialogOption>(this, okServer, 0)),
      FUserNameOption(std::make_unique<TConnectDialogOption>(this, okUserName, 1)),
      FPasswordOption(std::make_unique<TConnectDialogOption>(this, okPassword, 2)) {
    // The stem drops folder and extension, so a program started as "/opt/demo.bin" keeps its login
    // under "demo".
    ApplicationTitle = std::filesystem::path(ParamStr(0)).stem().string();
}

TCustomConnectDialog::~TCustomConnectDialog() = default;

// Captions set by SetLabelSet() or read while a form loads do not count as changes by hand;
// without these two checks the chosen label set would be lost at once.
void TCustomConnectDialog::ToCustom() {
    if (!InSetLabelSet && !(ComponentState() & csLoading)) FLabelSet = lsCustom;
}

void TCustomConnectDialog::OptionChanged() {
    ToCustom();
}

void TCustomConnectDialog::SetCaption(const std::string& Value) {
    FCaption = Value;
    ToCustom();
}

void TCustomConnectDialog::SetConnectButton(const std::string& Value) {
    FConnectButton = Value;
    ToCustom();
}

void TCustomConnectDialog::SetCancelButton(const std::string& Value) {
    FCancelButton = Value;
    ToCustom();
}

void TCustomConnectDialog::SetLabelSet(TLabelSet Value) {
    FLabelSet = Value;
    if (Value == lsCustom) return;
    // The setters below all end in ToCustom(), which would overwrite the FLabelSet just stored.
    // The flag holds it off, and the scope guard clears it even when a setter throws, so later
    // changes by hand are noticed again.
    InSetLabelSet = true;
    platform::ScopeExit cleanup([&] { InSetLabelSet = false; });
    SetCaption(ConnectDialogString(Value, 0));
    SetConnectButton(ConnectDialogString(Value, 4));
    SetCancelButton(ConnectDialogString(Value, 5));
    SetServerLabel(ConnectDialogString(Value, 3));
    SetUsernameLabel(ConnectDialogString(Value, 1));
    SetPasswordLabel(ConnectDialogString(Value, 2));
}

// The sort is stable, so fields of equal order keep their incoming sequence. With server 0, user
// name 1 and password moved to 0, the result is server, password, user name.
void TCustomConnectDialog::GetOptions(std::vector<TConnectDialogOption*>& Options, bool Ordered) {
    if (Ordered)
        std::stable_sort(Options.begin(), Options.end(),
                         [](const TConnectDialogOption* a, const TConnectDialogOption* b) {
                             return a->Order() < b->Order();
                         });
}

std::vector<TConnectDialogOption*> TCustomConnectDialog::GetOptions() {
    std::vector<TConnectDialogOption*> options{FServerOption.get(), FUserNameOption.get(),
                                               FPasswordOption.get()};
    GetOptions(options, true);
    return options;
}

// The base dialog has no enumerator to offer, so a subclass must override this before
// ServerEnumerator() can work. GetServerList() does not get here while UseServerHistory is on.
TCRServerEnumeratorClass TCustomConnectDialog::GetServerEnumeratorClass() {
    ACCESS_ASSERT(false, "Must be overrided", "DBAccess");
    return {};
}

TCRServerEnumerator* TCustomConnectDialog::ServerEnumerator() {
    const TCRServerEnumeratorClass cls = GetServerEnumeratorClass();
    // The enumerator is kept between calls and replaced only when the wanted class differs, for
    // example after the connection's provider changed. The dialog owns it, so a pointer from an
    // earlier call is invalid after a replacement.
    if (!FServerEnumerator || !cls.IsExactClassOf(FServerEnumerator.get())) FServerEnumerator = cls.Create();
    return FServerEnumerator.get();
}

std::string TCustomConnectDialog::SettingsFileName() {
    return platform::UserConfigDir() + "/MicroTerminal/connect.ini";
}

// With an empty key path and the title "demo" this gives "Connect\demo". The history lives in
// plain "Connect", so erasing that section leaves the stored login alone.
std::string TCustomConnectDialog::GetApplicationKeyPath() const {
    return GetKeyPath() + "Connect\\" + ApplicationTitle;
}

void TCustomConnectDialog::LoadServerListFromRegistry(TStrings& List) {
    List.Clear();
    TIniFile ini(SettingsFileName());
    const std::string section = GetServerListKeyPath();
    // Entries are numbered from 1 without gaps, and the first missing number ends the list.
    // Anything stored after a gap would not be read.
    for (int i = 1;; ++i) {
        const std::string name = GetServerStoreName() + " " + std::to_string(i);
        if (!ini.ValueExists(section, name)) break;
        List.Add(ini.ReadString(section, name, std::string()));
    }
}

// Moves the current server to the front. With "A", "B", "C" stored, a login to "b" leaves "b",
// "A", "C": the comparison ignores case and the newest spelling wins. Nothing is written for an
// empty server name.
void TCustomConnectDialog::SaveServerListToRegistry() {
    if (!FConnection || FConnection->Server().empty()) return;
    TStringList previous;
    // The old list must be read before the section is erased below, since it is then written back
    // from this copy.
    LoadServerListFromRegistry(previous);
    auto ini = OpenSettings();
    const std::string section = GetServerListKeyPath();
    const std::string current = FConnection->Server();
    ini->EraseSection(section);
    ini->WriteString(section, GetServerStoreName() + " 1", current);
    int n = 2;
    for (int i = 0; i < previous.Count(); ++i)
        if (Lower(previous.Strings(i)) != Lower(current))
            ini->WriteString(section, GetServerStoreName() + " " + std::to_string(n++), previous.Strings(i));
}

// Needs a connection, which Execute() has checked. A hidden field or a missing entry leaves the
// connection's own value in place, so a first run starts from what the program set.
void TCustomConnectDialog::LoadInfoFromRegistry(TCustomIniFile& Registry) {
    const std::string section = GetApplicationKeyPath();
    if (FServerOption->Visible() && Registry.ValueExists(section, GetServerStoreName()))
        FConnection->SetServer(Registry.ReadString(section, GetServerStoreName(), std::string()));
    if (FUserNameOption->Visible() && Registry.ValueExists(section, "Username"))
        FConnection->SetUsername(Registry.ReadString(section, "Username", std::string()));
    if (FPasswordOption->Visible() && FSavePassword && Registry.ValueExists(section, "Password"))
        FConnection->SetPassword(
            FConnection->DecryptFromHex(Registry.ReadString(section, "Password", std::string())));
}

// Entries that are not to be kept are deleted, not just skipped. Turning SavePassword off
// therefore removes a password stored earlier at the next confirmed login.
void TCustomConnectDialog::SaveInfoToRegistry(TCustomIniFile& Registry) {
    const std::string section = GetApplicationKeyPath();
    if (FUserNameOption->Visible())
        Registry.WriteString(section, "Username", FConnection->Username());
    else
        Registry.DeleteKey(section, "Username");
    if (FServerOption->Visible())
        Registry.WriteString(section, GetServerStoreName(), FConnection->Server());
    else
        Registry.DeleteKey(section, GetServerStoreName());
    if (FPasswordOption->Visible() && FSavePassword)
        Registry.WriteString(section, "Password", FConnection->EncryptToHex(FConnection->Password()));
    else
        Registry.DeleteKey(section, "Password");
}

void TCustomConnectDialog::GetServerList(TStrings& List) {
    if (FUseServerHistory) {
        LoadServerListFromRegistry(List);
        return;
    }
    // Reached only with the history switched off; the stored servers still serve as a fallback
    // when the enumerator finds none.
    ServerEnumerator()->GetServerList(List);
    if (List.Count() == 0) LoadServerListFromRegistry(List);
}

bool TCustomConnectDialog::Execute() {
    if (!FConnection) throw EDatabaseError("Connection is not defined");
    // The login is copied before anything is loaded, because the stored values and the form both
    // write straight into the connection.
    const std::string username = FConnection->Username();
    const std::string password = FConnection->Password();
    const std::string server = FConnection->Server();
    bool result = false;
    {
        // Covers exceptions, from loading, from the form and from saving alike; a form that merely
        // returns false is handled after this block.
        platform::ScopeFail undo([&] {
            FConnection->SetUsername(username);
            FConnection->SetPassword(password);
            FConnection->SetServer(server);
        });
        // There is no development environment here: the stored login is
        // always taken, and the password only when it is kept.
        if (FStoreLogInfo) {
            TIniFile ini(SettingsFileName());
            LoadInfoFromRegistry(ini);
            // Without a kept password the form starts with an empty one, even if the program had
            // set one. That earlier password comes back if the login is not confirmed.
            if (!FSavePassword) FConnection->SetPassword(std::string());
        }
        // With no form installed the result stays false, so the call counts as refused and nothing
        // is saved.
        if (ShowConnectFormProc) result = ShowConnectFormProc(this);
        if (result && FStoreLogInfo) {
            SaveServerListToRegistry();
            // Opened only after the history is written, since SaveServerListToRegistry() uses an
            // ini object of its own on the same file.
            auto ini = OpenSettings();
            SaveInfoToRegistry(*ini);
        }
    }
    if (!result) {
        FConnection->SetUsername(username);
        FConnection->SetPassword(password);
        FConnection->SetServer(server);
    }
    return result;
}

TCRServerEnumeratorClass TUniConnectDialog::GetServerEnumeratorClass() {
    // The cast gives null both for no connection and for one of another kind, so the check below
    // covers the two cases. The class is asked of the provider on each call, which is how
    // ServerEnumerator() notices a change.
    auto* uni = dynamic_cast<TUniConnection*>(Connection());
    ACCESS_ASSERT(uni != nullptr, "Must be overrided", "DBAccess");
    return uni->GetProvider()->GetServerEnumeratorClass();
}
