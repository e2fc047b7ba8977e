// The program when the process has no descriptor to spare (a flood of
// clients holds them): sessions log in with the settings read at start,
// without opening "arquivo.ini" again, and a terminal keying an order line
// is served on the links it has.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/MicroTerminal.h"
#include "app/UFuncoes.h"
#include "app/uDMComanda.h"
#include "app/uPrincipal.h"
#include "support/AppFixture.h"
#include "support/TestDb.h"

using apptest::Programa;
using apptest::Sql;
using apptest::Tela;
using apptest::Terminal;

namespace {

const Tela kMesa{"Mesa: ", ""};
const Tela kAgua{"Agua Mineral 500ml", "Q: 1 R$ 4,00"};

Tela Item(const std::string& mesa) {
    return {"Mesa: " + mesa + " Item: ", ""};
}

std::string Registro(const Programa& p) {
    std::string todo;
    for (const auto& l : p.Log())
        todo += l + "\n";
    return todo;
}

// The database sessions the program's login holds.
int SessoesNoBanco() {
    return std::stoi(Sql("select count(*) from pg_stat_activity where usename = '" +
                         testsupport::TestDb().ScramUser + "'"));
}

// The sanitizers' runtime opens a pipe to check a pointer before each
// virtual call it verifies; with every descriptor taken it reports sound
// objects as invalid. The plain build runs the tests that take them all.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitizado = true;
#else
constexpr bool kSanitizado = false;
#endif
constexpr const char* kSemDescritoresParaOSanitizador =
    "the sanitizer runtime needs descriptors this test takes";

// Holds every descriptor the process may still open while it lives, as a
// flood of idle clients does: the soft limit is lowered to a little above
// the descriptors open now and the rest taken.
class TodosOsDescritores {
public:
    TodosOsDescritores() {
        ::getrlimit(RLIMIT_NOFILE, &FAntes);
        int maior = 0;
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
            maior = std::max(maior, std::stoi(e.path().filename().string()));
        rlimit r = FAntes;
        r.rlim_cur = std::min<rlim_t>(static_cast<rlim_t>(maior) + 64, FAntes.rlim_cur);
        ::setrlimit(RLIMIT_NOFILE, &r);
        const int base = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (base < 0) return;
        FTomados.push_back(base);
        for (;;) {
            const int d = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
            if (d < 0) {
                FEsgotou = errno == EMFILE;
                break;
            }
            FTomados.push_back(d);
        }
    }
    ~TodosOsDescritores() {
        for (int d : FTomados)
            ::close(d);
        ::setrlimit(RLIMIT_NOFILE, &FAntes);
    }
    TodosOsDescritores(const TodosOsDescritores&) = delete;
    TodosOsDescritores& operator=(const TodosOsDescritores&) = delete;

    // Whether the process was left without a descriptor to open.
    bool Esgotou() const { return FEsgotou; }

private:
    rlimit FAntes{};
    std::vector<int> FTomados;
    bool FEsgotou = false;
};

class DescriptorLimit : public ::testing::Test {
protected:
    void SetUp() override { apptest::RecarregaDadosDemo(); }
};

} // namespace

// Sessions log in as terminals key, with the settings read at start: a
// login that opened "arquivo.ini" again failed when the file could not be
// opened (at the descriptor limit, or here with the file gone) although the
// database was there, and the terminals its session served were shown the
// error screen.
TEST_F(DescriptorLimit, NewSessionsLogInWithoutOpeningTheSettingsFileAgain) {
    Programa p;
    std::filesystem::remove(p.Pasta() + "/arquivo.ini");
    // Six terminals that key (the free tables of the demo data, one shared):
    // the pool grows past the four sessions it starts with.
    const std::string mesas[] = {"1", "2", "3", "10", "50", "1"};
    std::vector<std::unique_ptr<Terminal>> terminais;
    for (int i = 0; i < 6; ++i) {
        auto& t =
            *terminais.emplace_back(std::make_unique<Terminal>(p, "127.0.0." + std::to_string(101 + i)));
        t.Conecta();
        ASSERT_EQ(t.TelaAtual(), kMesa);
        t.Envia(mesas[i]);
        ASSERT_EQ(t.TelaAtual(), Item(mesas[i])) << Registro(p);
    }
    ASSERT_TRUE(p.Espera([&] { return p.Principal().MicroTerminal->Sessoes() == 6; }));
    // The main connection and six sessions.
    EXPECT_TRUE(p.Espera([] { return SessoesNoBanco() >= 7; }, 20000)) << Registro(p);
    for (size_t i = 0; i < terminais.size(); ++i) {
        Terminal& t = *terminais[i];
        t.Envia("123");
        EXPECT_EQ(t.TelaAtual(), kAgua) << t.IP();
        t.Enter();
        EXPECT_EQ(t.TelaAtual(), Item(mesas[i])) << t.IP();
    }
    EXPECT_EQ(Sql("select count(*) from produtopedido"), "6");
    EXPECT_EQ(Registro(p).find("não conectada"), std::string::npos) << Registro(p);
}

// With every descriptor of the process held, a terminal keying an order line
// gets its screens and the line is stored: the step runs on a session's
// link, and nothing on its way opens a file.
TEST_F(DescriptorLimit, ATerminalKeysAnOrderLineWhileEveryDescriptorIsHeld) {
    if (kSanitizado) GTEST_SKIP() << kSemDescritoresParaOSanitizador;
    Programa p;
    Terminal t(p, "127.0.0.111");
    t.Conecta();
    t.Envia("2");
    ASSERT_EQ(t.TelaAtual(), Item("2"));
    // The sessions the pool starts with are logged in: no login is due.
    ASSERT_TRUE(p.Espera([] { return SessoesNoBanco() >= 5; }, 20000)) << Registro(p);
    {
        TodosOsDescritores todos;
        ASSERT_TRUE(todos.Esgotou());
        t.Envia("123");
        EXPECT_EQ(t.TelaAtual(), kAgua) << Registro(p);
        t.Enter();
        EXPECT_EQ(t.TelaAtual(), Item("2")) << Registro(p);
    }
    EXPECT_EQ(Sql("select count(*) from produtopedido"), "1");
}

// Reading the settings again (a link made again after an outage) when no
// descriptor is free keeps the settings in force rather than failing the
// login; with none in force yet the file's failure is said as it is.
TEST(DescriptorLimitSettings, ARereadWithoutADescriptorKeepsTheSettingsInForce) {
    if (kSanitizado) GTEST_SKIP() << kSemDescritoresParaOSanitizador;
    testsupport::TempDir pasta, outra;
    for (const auto* p : {&pasta, &outra})
        std::ofstream(p->File("arquivo.ini"))
            << "[bd]\nhost=192.0.2.7\n[dadosbanco]\nlogin=garcom\nsenha=x\n";
    app_detail::SetPastaConfiguracao(pasta.Path());
    EXPECT_EQ(app_detail::ConfiguracaoParaConectar(true).host, "192.0.2.7");
    std::ofstream(pasta.File("arquivo.ini")) << "[bd]\nhost=192.0.2.8\n[dadosbanco]\nlogin=garcom\nsenha=x\n";
    std::string lida, erro;
    {
        TodosOsDescritores todos;
        ASSERT_TRUE(todos.Esgotou());
        lida = app_detail::ConfiguracaoParaConectar(true).host;
        // Another folder's file: no settings in force for it.
        app_detail::SetPastaConfiguracao(outra.Path());
        try {
            app_detail::ConfiguracaoParaConectar(false);
        } catch (const std::exception& e) {
            erro = e.what();
        }
    }
    app_detail::SetPastaConfiguracao(pasta.Path());
    const std::string depois = app_detail::ConfiguracaoParaConectar(true).host;
    app_detail::SetPastaConfiguracao("");
    EXPECT_EQ(lida, "192.0.2.7");
    EXPECT_NE(erro.find("arquivo de configuração ilegível: " + outra.File("arquivo.ini")), std::string::npos)
        << erro;
    // With descriptors again, the file is read as it is now.
    EXPECT_EQ(depois, "192.0.2.8");
}
