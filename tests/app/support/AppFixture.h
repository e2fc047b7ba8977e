// The order-taking program running inside a test: its data modules and main
// object on the test database, its terminal server on a free loopback port,
// and simulated terminals that key and read screens.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "simulator/TerminalSimulator.h"
#include "support/TestSupport.h"

class TDMComanda;
class TDMPedidoVenda;
class TFPrincipal;
class TTErminal;

namespace apptest {

// A two-line screen: exactly the texts the program sent after its last
// clear (trailing blanks included).
struct Tela {
    std::string l1, l2;
    bool operator==(const Tela&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Tela& t);

// Texts in code page 1252, as the terminal receives them.
std::string Cp(const std::string& utf8);

// A simulated terminal's first display line, without its trailing blanks.
std::string Linha0(const termsim::TerminalSimulator& s);

// Runs SQL as the superuser on the test database and returns its output
// (unaligned, tuples only, "|" between columns).
std::string Sql(const std::string& sql);

// Puts the demo data back: every table emptied, sequences restarted.
void RecarregaDadosDemo();

// The program on the test database. The constructor writes "arquivo.ini"
// and "MicroTerminal.ini" into a temporary folder, builds the data modules
// and the main object, connects the database and activates the server.
class Programa {
public:
    struct Opcoes {
        bool conectaBanco = true; // false: "arquivo.ini" names a database that is not there
        std::string hostBanco;    // the host "arquivo.ini" names; empty: the test cluster's
        std::string modelo = "mtrPMTG";
        std::string bdExtra;           // more "key=value" lines for the [bd] section of "arquivo.ini"
        bool escreveArquivoIni = true; // false: arquivoIni makes it (or nothing does)
        // Given the folder, writes "arquivo.ini" there (or something in its place).
        std::function<void(const std::string&)> arquivoIni;
    };
    Programa();
    explicit Programa(Opcoes opcoes);
    ~Programa();

    int Porta() const { return FPorta.Number(); }
    // The folder of the INI files.
    const std::string& Pasta() const { return FPasta.Path(); }
    // Pumps the main loop until pred() holds or ms pass; the default limit
    // only ends a hang (a loaded machine may need seconds).
    bool Espera(const std::function<bool()>& pred, int ms = 30000);
    void Pump(int ms);

    TFPrincipal& Principal() { return *FPrincipal; }
    TDMComanda& DM() { return *FDM; }
    // The dialog of a terminal IP, or null.
    TTErminal* Dialogo(const std::string& ip);
    // Lines of the terminal component's log so far.
    const std::vector<std::string>& Log() const { return *FLog; }
    int EventosRecebidos() const { return *FRecebidos; }

private:
    testsupport::TempDir FPasta;
    testsupport::ReservedPort FPorta;
    std::unique_ptr<TDMComanda> FDM;
    std::unique_ptr<TDMPedidoVenda> FDMPedidoVenda;
    std::unique_ptr<TFPrincipal> FPrincipal;
    std::shared_ptr<std::vector<std::string>> FLog = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<int> FRecebidos = std::make_shared<int>(0);
};

// One simulated terminal connected from its own loopback address.
class Terminal {
public:
    Terminal(Programa& programa, const std::string& ip, const std::string& respostaBalanca = "");
    ~Terminal();

    // Connects and waits for the first screen.
    void Conecta();
    void Desconecta();
    // Keys a text (without Enter) and waits until the dialog has it.
    void Digita(const std::string& texto);
    // Presses a control key (Enter, Escape, Backspace) and waits until the
    // resulting screen has been sent.
    void Tecla(char tecla);
    void Enter() { Tecla('\r'); }
    void Escape() { Tecla('\x1b'); }
    // Keys a text, then Enter.
    void Envia(const std::string& texto) {
        if (!texto.empty()) Digita(texto);
        Enter();
    }
    // Sends raw bytes as one key frame and waits until they were handled.
    void EnviaBruto(const std::string& bytes);
    // The screen the program last drew.
    Tela TelaAtual() const;
    // Waits until the drawn screen is `esperada`; gives the last seen.
    Tela EsperaTela(const Tela& esperada, int ms = 30000);

    termsim::TerminalSimulator& Sim() { return *FSim; }
    const std::string& IP() const { return FIP; }

private:
    void EsperaFila();

    Programa& FProg;
    std::string FIP;
    std::unique_ptr<termsim::TerminalSimulator> FSim;
};

} // namespace apptest
