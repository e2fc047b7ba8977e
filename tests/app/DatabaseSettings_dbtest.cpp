// The database settings of "arquivo.ini": a missing, empty or damaged file
// is reported as such and never replaced by a built-in login; values out of
// range are refused by key; TLS to the test cluster in each mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/UFuncoes.h"
#include "support/AppFixture.h"
#include "support/TestDb.h"

using apptest::Programa;
using apptest::Sql;
using apptest::Tela;
using apptest::Terminal;

namespace {

// The two display lines a terminal shows when the program could not log in to the database.
const Tela kFalha{"ERRO BANCO DE DADOS", "ENTER PARA VOLTAR"};
const Tela kMesa{"Mesa: ", ""};

// Joins the log with a newline after each entry, so one `find` searches all of it and a failed
// check can print it whole.
std::string Registro(const Programa& p) {
    std::string todo;
    for (const auto& l : p.Log())
        todo += l + "\n";
    return todo;
}

// The program with "arquivo.ini" as `escreve` leaves it in the folder.
Programa::Opcoes ComArquivo(std::function<void(const std::string&)> escreve) {
    Programa::Opcoes o;
    // With the fixture's own file switched off, what `escreve` leaves is all the program finds;
    // the "no file" case depends on this.
    o.escreveArquivoIni = false;
    o.arquivoIni = std::move(escreve);
    return o;
}

// A complete file for the test cluster with the given login and [bd] lines.
std::function<void(const std::string&)> Arquivo(const std::string& login, const std::string& senha,
                                                const std::string& bd) {
    // Captures by copy because the lambda outlives the call, and callers pass strings built only
    // for it.
    return [=](const std::string& pasta) {
        const auto& db = testsupport::TestDb();
        // The temporary stream closes at the end of the statement, so the file is complete when
        // the lambda returns. The extra lines go in before the [dadosbanco] header, otherwise
        // their keys would belong to that section.
        std::ofstream(pasta + "/arquivo.ini")
            << "[bd]\nhost=" << db.Host << "\nnome=" << db.Database << "\n"
            << bd << "\n[dadosbanco]\nlogin=" << login << "\nsenha=" << senha << "\n";
    };
}

class DatabaseSettings : public ::testing::Test {
protected:
    void SetUp() override { apptest::RecarregaDadosDemo(); }
};

} // namespace

TEST_F(DatabaseSettings, AMissingOrUnusableFileIsReportedAndNoBuiltInLoginIsTried) {
    const auto& db = testsupport::TestDb();
    struct Caso {
        const char* nome;
        std::function<void(const std::string&)> escreve;
        const char* motivo;
    };
    const Caso casos[] = {
        {"no file", [](const std::string&) {}, "arquivo de configuração não encontrado"},
        {"a folder in its place",
         [](const std::string& pasta) { std::filesystem::create_directory(pasta + "/arquivo.ini"); },
         "arquivo de configuração não encontrado"},
        {"empty", [](const std::string& pasta) { std::ofstream(pasta + "/arquivo.ini"); },
         "falta a chave \"login\" na seção [dadosbanco]"},
        {"damaged",
         [](const std::string& pasta) {
             // The length of 2 is needed: the literal starts with a NUL, and without the length
             // the string would end there, empty.
             std::ofstream(pasta + "/arquivo.ini") << std::string("\0\xff", 2) + "\x13garbage[\n=\n";
         },
         "falta a chave \"login\" na seção [dadosbanco]"},
        // The server is there and would take the superuser's built-in login.
        {"the server but no login",
         [&db](const std::string& pasta) {
             std::ofstream(pasta + "/arquivo.ini")
                 << "[bd]\nhost=" << db.Host << "\nnome=" << db.Database << "\n";
         },
         "falta a chave \"login\" na seção [dadosbanco]"},
        {"a login but no password",
         [&db](const std::string& pasta) {
             // With the login present the complaint moves on to "senha", so the message names the
             // key that is really absent.
             std::ofstream(pasta + "/arquivo.ini")
                 << "[bd]\nhost=" << db.Host << "\n[dadosbanco]\nlogin=" << db.ScramUser << "\n";
         },
         "falta a chave \"senha\" na seção [dadosbanco]"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Programa p(ComArquivo(c.escreve));
        // Taken before any terminal connects: the failure has to be in the log from the start of
        // the program.
        const std::string registro = Registro(p);
        EXPECT_NE(registro.find("Não foi possivel conectar ao banco de dados!"), std::string::npos)
            << registro;
        EXPECT_NE(registro.find(c.motivo), std::string::npos) << registro;
        Terminal t(p, "127.0.0.74");
        t.Conecta();
        EXPECT_EQ(t.TelaAtual(), kFalha);
        // The terminal's address has no row, so nothing was registered for it behind the error
        // screen.
        EXPECT_EQ(Sql("select count(*) from microterminal where ip = '127.0.0.74'"), "0");
    }
}

// The login is valid in each case, so the refused line is the only reason not to connect.
TEST_F(DatabaseSettings, ValuesOutOfRangeAreRefusedByKey) {
    const auto& db = testsupport::TestDb();
    // The first text goes into [bd], the second must appear in the log. One entry holds two keys
    // split by a newline: ssl=require alone is valid, but a named sslca file still has to exist.
    const std::pair<const char*, const char*> casos[] = {
        {"timeoutcomando=-5", "[bd] timeoutcomando=-5"},
        {"timeoutcomando=0", "[bd] timeoutcomando=0"},
        {"timeoutconexao=99999", "[bd] timeoutconexao=99999"},
        {"keepalive=x", "[bd] keepalive=x"},
        {"ssl=sometimes", "[bd] ssl=sometimes"},
        {"ssl=verify-full", "[bd] ssl=verify-full pede o certificado da autoridade em [bd] sslca"},
        {"ssl=require\nsslca=/nao/existe.crt", "[bd] sslca=/nao/existe.crt: arquivo não encontrado"},
    };
    for (const auto& [linha, motivo] : casos) {
        SCOPED_TRACE(linha);
        Programa p(ComArquivo(Arquivo(db.ScramUser, db.ScramPassword, linha)));
        EXPECT_NE(Registro(p).find(motivo), std::string::npos) << Registro(p);
        Terminal t(p, "127.0.0.75");
        t.Conecta();
        EXPECT_EQ(t.TelaAtual(), kFalha);
    }
    // In range, and the defaults spelled out, connect.
    Programa p(ComArquivo(Arquivo(db.ScramUser, db.ScramPassword,
                                  "timeoutcomando=5\ntimeoutconexao=5\nkeepalive=0\nssl=disable")));
    // Zero is in range for keepalive, unlike for timeoutcomando, which is refused at 0 above.
    Terminal t(p, "127.0.0.75");
    t.Conecta();
    EXPECT_EQ(t.TelaAtual(), kMesa);
}

TEST_F(DatabaseSettings, TlsModesAgainstTheCluster) {
    const auto& db = testsupport::TestDb();
    struct Caso {
        const char* nome;
        std::string bd;
        bool conecta;
        const char* motivo; // in the log when it does not
    };
    const Caso casos[] = {
        // The TLS-only login is refused in plain text.
        {"disable", "ssl=disable", false, "no encryption"},
        {"require", "ssl=require", true, ""},
        {"verify-ca", "ssl=verify-ca\nsslca=" + db.CaFile, true, ""},
        {"verify-full", "ssl=verify-full\nsslca=" + db.CaFile, true, ""},
        {"verify-ca with another authority", "ssl=verify-ca\nsslca=" + db.OtherCaFile, false, "certificate"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The same TLS-only login serves each case, so only the [bd] lines decide the outcome.
        Programa p(ComArquivo(Arquivo(db.TlsUser, db.TlsPassword, c.bd)));
        Terminal t(p, "127.0.0.76");
        t.Conecta();
        if (c.conecta) {
            EXPECT_EQ(t.TelaAtual(), kMesa) << Registro(p);
            // Keying table 2, product 123 and Enter shows that the encrypted link carries real
            // work, not just the login.
            t.Envia("2");
            t.Envia("123");
            t.Enter();
            EXPECT_EQ(t.TelaAtual(), (Tela{"Mesa: 2 Item: ", ""}));
            // Asks the server itself whether a session of this login is encrypted. It must run
            // while `p` lives, as its sessions end with it.
            EXPECT_EQ(
                Sql("select count(*) > 0 from pg_stat_ssl s join pg_stat_activity a using (pid) where s.ssl "
                    "and a.usename = '" +
                    db.TlsUser + "'"),
                "t");
            // Drops the order just keyed, so the next mode finds table 2 as the demo data has it.
            apptest::RecarregaDadosDemo();
        } else {
            EXPECT_EQ(t.TelaAtual(), kFalha);
            // Only a fragment is compared, as the full wording comes from the server or the TLS
            // library.
            EXPECT_NE(Registro(p).find(c.motivo), std::string::npos) << Registro(p);
        }
    }
}
