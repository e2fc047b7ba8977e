// Order tickets printed end to end: a line keyed on a simulated terminal,
// stored in the test database and printed on the private print server's
// PDF queue named in the settings, read back with the PDF tools.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

#include "app/MicroTerminal.Base.h"
#include "app/MicroTerminal.Pedido.Produto.h"
#include "app/uDMComanda.GuiaComanda.h"
#include "app/uDMComanda.h"
#include "platform/Dispatcher.h"
#include "platform/Process.h"
#include "report/preview/dudPrinter.h"
#include "support/AppFixture.h"
#include "support/TestDb.h"
#include "support/TestPrinter.h"
#include "support/TestSupport.h"

using apptest::Programa;
using apptest::Sql;
using apptest::Tela;
using apptest::Terminal;
using testsupport::TestPrinter;

namespace {

// These tests need the database as well as the print server; ctest starts
// only the latter for them, so each run brings up a private cluster of its
// own unless one is given.
class PrivateDatabase : public ::testing::Environment {
public:
    void SetUp() override {
        const char* env = std::getenv("TESTDB_ENV");
        if (env && *env) return;
        const std::string script = testsupport::SourceDir() + "/scripts/testdb";
        std::string error, output;
        if (platform::RunProgram({script, "start", FDir.Path()}, &error, &output) != 0)
            FAIL() << "could not start the test database: " << error << output;
        setenv("TESTDB_ENV", FDir.File("env").c_str(), 1);
        FStarted = true;
    }
    void TearDown() override {
        if (!FStarted) return;
        const std::string script = testsupport::SourceDir() + "/scripts/testdb";
        platform::RunProgram({script, "stop", FDir.Path()});
    }

private:
    testsupport::TempDir FDir;
    bool FStarted = false;
};

[[maybe_unused]] const auto* const kDatabase = ::testing::AddGlobalTestEnvironment(new PrivateDatabase);

bool Registrado(const Programa& p, const std::string& parte) {
    for (const auto& l : p.Log())
        if (l.find(parte) != std::string::npos) return true;
    return false;
}

class GuiaComandaImpressa : public ::testing::Test {
protected:
    void SetUp() override {
        TestPrinter();
        // The printer list comes from the print server, made afresh.
        dudSetPrinters(nullptr);
        apptest::RecarregaDadosDemo();
    }
    void TearDown() override { dudSetPrinters(nullptr); }

    static void Imprime(const std::string& impressora) {
        Sql("update configuracao2 set mtimprimirprodutopedido = true, mtimpressoraproduto = '" + impressora +
            "'");
    }
    // Every PDF the two queues hold.
    static std::vector<std::string> Arquivos() {
        auto a = testsupport::PdfFiles(TestPrinter().Out);
        auto b = testsupport::PdfFiles(TestPrinter().Out2);
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    // Keys table 2 and 2,5 of product 123 on a terminal and confirms it.
    static void LancaItem(Programa& p, const std::string& ip) {
        Terminal t(p, ip);
        t.Conecta();
        t.Envia("2");
        t.Envia("10/123");
        ASSERT_EQ(t.TelaAtual(), (Tela{"Agua Mineral 500ml", "Q: 2,5 R$ 10,00"}));
        t.Enter();
        EXPECT_EQ(t.TelaAtual(), (Tela{"Mesa: 2 Item: ", ""}));
    }
    // The non-empty lines of a text, blanks at both ends removed and inner
    // runs of blanks made one.
    static std::vector<std::string> Linhas(const std::string& texto) {
        std::vector<std::string> out;
        size_t pos = 0;
        while (pos <= texto.size()) {
            size_t fim = texto.find('\n', pos);
            if (fim == std::string::npos) fim = texto.size();
            std::string l = std::regex_replace(texto.substr(pos, fim - pos), std::regex("[ \t\f]+"), " ");
            l = std::regex_replace(l, std::regex("^ | $"), "");
            if (!l.empty()) out.push_back(l);
            pos = fim + 1;
        }
        return out;
    }
};

} // namespace

TEST_F(GuiaComandaImpressa, AKeyedLinePrintsOneTicketOnTheQueueOfTheSettings) {
    Imprime("Padrão");
    Programa p;
    auto guia = TGuiaComanda::Instala(p.DM());
    const auto antes = Arquivos();
    LancaItem(p, "127.0.0.61");

    const std::string pdf = testsupport::WaitForNewPdf(TestPrinter().Out2, antes);
    ASSERT_FALSE(pdf.empty()) << "no ticket was printed";
    const auto info = testsupport::ReadPdfInfo(pdf);
    EXPECT_EQ(info.Pages, 1);
    EXPECT_NEAR(info.WidthPt, 72 / 25.4 * 72, 1.5);
    // As long as its content: the band and the footer, about 44.6 mm.
    EXPECT_NEAR(info.HeightPt, (124.72442654 + 43.84251969) / 96 * 72, 1.5);

    const std::vector<std::string> linhas = Linhas(testsupport::ReadPdfText(pdf));
    ASSERT_GE(linhas.size(), 7u) << testsupport::ReadPdfText(pdf);
    EXPECT_EQ(linhas[0], "Restaurante Demonstração Ltda");
    EXPECT_EQ(linhas[1], "(11)3333-4444");
    EXPECT_TRUE(std::regex_match(
        linhas[2], std::regex("Data / Hora Impressão :\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d")))
        << linhas[2];
    EXPECT_EQ(linhas[3], "COMANDA 2");
    EXPECT_EQ(linhas[4], "PESO PREÇO TOTAL");
    EXPECT_EQ(linhas[5], "2,5 R$ 4,00 R$ 10,00");
    EXPECT_EQ(linhas[6], "Vorlane MicroTerminal");

    // One line, one job: nothing else reaches either queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(Arquivos().size(), antes.size() + 1);
    EXPECT_FALSE(p.Dialogo("127.0.0.61")->ProdutoPedido()->ImpressaoFalhou());
}

TEST_F(GuiaComandaImpressa, AnUnknownPrinterIsLoggedAndTheLineStaysStoredWithNothingPrinted) {
    Imprime("Cozinha");
    Programa p;
    auto guia = TGuiaComanda::Instala(p.DM());
    const auto antes = Arquivos();
    LancaItem(p, "127.0.0.62");

    EXPECT_EQ(Sql("select quantidade, valortotal from produtopedido"), "2.5|10");
    EXPECT_TRUE(Registrado(p, "Impressora \"Cozinha\" não encontrada")) << "not logged";
    EXPECT_TRUE(p.Dialogo("127.0.0.62")->ProdutoPedido()->ImpressaoFalhou());
    // Not on the default queue either.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(Arquivos(), antes);
}

TEST_F(GuiaComandaImpressa, APrinterNameInAnotherCaseFindsTheQueueWithoutPumpingTheLoop) {
    Programa p;
    TGuiaComanda guia(*p.DM().QGuiaComanda);
    const int seq =
        std::stoi(Sql("insert into pedido (codpedido, dataemisao, datasaida, horasaida, codmesa) values "
                      "(900, current_date, current_date, '12:00', 10); "
                      "insert into produtopedido (codproduto, codpedido, quantidade, valorunitario, "
                      "valortotal, codprodutopedido) values (3, 900, 1, 89.9, 89.9, 1) returning sequencia"));
    const auto antes = Arquivos();
    // The ticket prints inside a terminal's event: the server's loop must
    // not run other events (another key of the same terminal) meanwhile.
    bool rodou = false;
    platform::Dispatcher::Instance().Queue([&] { rodou = true; });
    guia.Imprimir(seq, "MT-PDF");
    EXPECT_FALSE(rodou);
    p.Pump(20);
    EXPECT_TRUE(rodou);
    const std::string pdf = testsupport::WaitForNewPdf(TestPrinter().Out, antes);
    ASSERT_FALSE(pdf.empty());
    const std::string texto = testsupport::ReadPdfText(pdf);
    EXPECT_NE(texto.find("COMANDA 10"), std::string::npos) << texto;
    EXPECT_NE(texto.find("R$ 89,90"), std::string::npos) << texto;
}
