// Start-up routines of the order-taking program: connecting the database.
#pragma once

#include <string>

// Connects the calling thread's data module to the database from
// "arquivo.ini" (LeConfiguracaoBanco below; port 5432) and opens what the
// dialogs need: both settings tables and the terminal list (after marking
// free terminals inactive). A failure is reported as "Não
// foi possivel conectar ao banco de dados!" and leaves the rest undone; the
// program goes on without a database. Returns whether everything opened.
// It waits for the database: the program's start runs the same work on a
// session instead (TMicroTerminal::IniciaBanco).
bool ConectarBanco();

// Makes sure a dialog step finds the database as start-up left it. When the
// link is down (lost with a server restart or a network cut, or never made
// at start), or no longer answers, or one of the queries start-up opened is
// closed, connects again from "arquivo.ini" and reopens both settings
// tables and (on the main thread; a session's worker keeps none) the
// terminal list. Does nothing while all is in
// place; raises the failure while the database is still away. Call it only
// between database operations: a link that does not answer is closed with
// every query on it.
void ReconectaBanco();

namespace app_detail {

// What the start says when it finds no database to work with.
inline constexpr const char* kSemBanco = "Não foi possivel conectar ao banco de dados!";

// The database settings of "arquivo.ini". Section "bd": "host" (default
// 127.0.0.1), "nome" (default vorlane), "timeoutcomando" (seconds a
// statement may wait for its answer, 1 to 600, default 5),
// "timeoutconexao" (seconds to connect, 1 to 600, default 5), "keepalive"
// (seconds of silence before the link is probed, 0 to 3600, default 5; 0
// leaves the system's probes), "ssl" (disable, require, verify-ca or
// verify-full; default disable) and "sslca" (the authority's certificate
// the verifying modes check the server against) and "sessoes" (how many
// database sessions at most run the terminals' dialog steps side by side,
// 1 to 200, default kSessoesPadrao; a few are opened with the terminal
// server, the others as the work grows).
// Section "dadosbanco": "login" and "senha", required: there is no built-in
// login.
inline constexpr int kSessoesPadrao = 32;
struct ConfiguracaoBanco {
    std::string host, nome, login, senha;
    int timeOutComando = 5;
    int timeOutConexao = 5;
    int keepAlive = 5;
    std::string modoTls = "smDisable"; // the provider's name of the mode
    std::string arquivoCA;
    int sessoes = kSessoesPadrao;
};

// Reads and checks the file. Raises std::runtime_error naming the file
// when it is missing or unreadable, and the key when one is missing or out
// of range.
ConfiguracaoBanco LeConfiguracaoBanco(const std::string& aArquivo);

// The settings every login uses: those in force, read from "arquivo.ini"
// in the settings folder when aRelerArquivo asks for it (at start, when
// the terminal server starts, when a lost link is made again) or when none
// are in force. A file that cannot be opened for want of descriptors leaves
// the settings in force as they were (said in the log): a login needs no
// descriptor for the file. Any other failure of the file is raised as
// LeConfiguracaoBanco raises it, and leaves none in force, so that the next
// login reads the file again. From any thread.
ConfiguracaoBanco ConfiguracaoParaConectar(bool aRelerArquivo);

// The terminal server's settings of "MicroTerminal.ini" (section
// "Terminal"), read once and as the server is given them: "Porta", "IP"
// and "TimeOut" without the blanks around them (a quoted value keeps its
// blanks in the file), an absent or empty one taking its default; "Modelo",
// "EchoMode" and "Terminador" as written. `erro` says the first value the
// server cannot use, by key and value (empty: none): "Porta" 1 to 65535 in
// decimal digits, "TimeOut" 100 to 600000 ms, "EchoMode" mdeNormal,
// mdeNone or mdePassword, "IP" a numeric address of this machine. A refused
// value is still given as read (a time-out that is no number: the
// default), so the settings window shows it.
struct ConfiguracaoTerminal {
    std::string modelo = "mtrPMTG";
    std::string porta = "6550";
    std::string echoMode = "mdeNormal";
    std::string terminador;
    int timeOut = 5000;
    std::string ip; // empty: every address
    std::string erro;
};
ConfiguracaoTerminal LeConfiguracaoTerminal(const std::string& aArquivo);

// Checks "MicroTerminal.ini" as LeConfiguracaoTerminal reads it. Raises
// std::runtime_error naming the key of a value out of range or of the wrong
// kind.
void ValidaConfiguracaoTerminal(const std::string& aArquivo);

} // namespace app_detail
