// The order ticket prepared from the real ticket query: which texts the
// stored template puts where, one band per company row, and the page size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app/uDMComanda.GuiaComanda.h"
#include "app/uDMComanda.h"
#include "data/access/Uni.h"
#include "report/dudClass.h"
#include "report/dudDBSet.h"
#include "report/preview/dudPreviewPages.h"
#include "support/AppFixture.h"
#include "support/TestSupport.h"

using apptest::Programa;
using apptest::Sql;

namespace {

// One memo of a prepared page: its text and where it lies on the page.
struct Texto {
    std::string nome, texto;
    int topo = 0, esquerda = 0;
};

class GuiaComandaPreparada : public ::testing::Test {
protected:
    void SetUp() override { apptest::RecarregaDadosDemo(); }

    // Stores an order on table 10 with one line; returns its sequencia.
    static int Linha(double quantidade, double preco, double total) {
        Sql("insert into pedido (codpedido, dataemisao, datasaida, horasaida, codmesa) "
            "values (900, current_date, current_date, '12:00', 10)");
        const auto num = [](double v) { return std::to_string(v); };
        return std::stoi(
            Sql("insert into produtopedido (codproduto, codpedido, quantidade, valorunitario, valortotal, "
                "codprodutopedido) values (1, 900, " +
                num(quantidade) + ", " + num(preco) + ", " + num(total) + ", 1) returning sequencia"));
    }

    std::vector<Texto> Pagina(TGuiaComanda& guia, int indice) {
        auto& store = *dynamic_cast<TdudPreviewPages*>(guia.dudGuiaComanda().PreviewPages());
        std::vector<Texto> out;
        for (TdudComponent* c : store.GetPage(indice)->AllObjects())
            if (auto* m = dynamic_cast<TdudMemoView*>(c))
                out.push_back({m->Name(), m->Text(), static_cast<int>(m->AbsTop() + 0.5),
                               static_cast<int>(m->AbsLeft() + 0.5)});
        return out;
    }
    static std::vector<std::string> Nomes(const std::vector<Texto>& textos, const std::string& nome) {
        std::vector<std::string> out;
        for (const Texto& t : textos)
            if (t.nome == nome) out.push_back(t.texto);
        return out;
    }
    static const Texto* Primeiro(const std::vector<Texto>& textos, const std::string& nome) {
        for (const Texto& t : textos)
            if (t.nome == nome) return &t;
        return nullptr;
    }
};

} // namespace

TEST_F(GuiaComandaPreparada, ATicketShowsCompanyTableAndLineWhereTheTemplatePutsThem) {
    const int seq = Linha(1.5, 10, 15);
    Programa p;
    TGuiaComanda guia(*p.DM().QGuiaComanda);
    guia.Preparar(seq);
    auto& store = *dynamic_cast<TdudPreviewPages*>(guia.dudGuiaComanda().PreviewPages());
    ASSERT_EQ(store.Count(), 1);
    const std::vector<Texto> textos = Pagina(guia, 0);

    struct Caso {
        const char* nome;
        const char* texto;
        int topo, esquerda; // relative to the band
    };
    const Caso casos[] = {
        {"PagamentosMesaemitente", "Restaurante Demonstração Ltda", 0, 0},
        {"PagamentosMesatelefoneemitente", "(11)3333-4444", 19, 0},
        {"PagamentosMesanome", "COMANDA 10", 58, 0},
        {"Memo1", "PESO", 81, 4},
        {"Memo2", "PREÇO", 81, 91},
        {"Memo3", "TOTAL", 81, 185},
        {"GuiaComandapeso", "1,5", 100, 4},
        {"GuiaComandapreco", "R$ 10,00", 100, 91},
        {"GuiaComandatotal", "R$ 15,00", 100, 185},
    };
    const Texto* emitente = Primeiro(textos, "PagamentosMesaemitente");
    ASSERT_TRUE(emitente);
    const int banda = emitente->topo;
    for (const Caso& c : casos) {
        const Texto* t = Primeiro(textos, c.nome);
        ASSERT_TRUE(t) << c.nome;
        EXPECT_EQ(t->texto, c.texto) << c.nome;
        EXPECT_EQ(t->topo - banda, c.topo) << c.nome;
        EXPECT_EQ(t->esquerda, c.esquerda) << c.nome;
    }
    const Texto* data = Primeiro(textos, "Date");
    ASSERT_TRUE(data);
    EXPECT_TRUE(std::regex_match(
        data->texto, std::regex("Data / Hora Impressão :\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d")))
        << data->texto;
    // The product's description is not on the ticket.
    for (const Texto& t : textos)
        EXPECT_EQ(t.texto.find("Cerveja"), std::string::npos) << t.nome;

    // 72 mm wide; as long as the band and the footer below it.
    const TPoint size = store.GetPageSize(0);
    EXPECT_EQ(size.X, 272);
    EXPECT_EQ(size.Y, static_cast<int>(124.72442654 + 43.84251969 + 0.5));
    // The query stays open for the dialogs.
    EXPECT_TRUE(guia.QGuiaComanda().Active());
}

TEST_F(GuiaComandaPreparada, EachCompanyRowGivesTheLineOnceAndNoRowLeavesTheFooterOnly) {
    const int seq = Linha(2, 6, 12);
    Sql("insert into emitente (razaosocial, telefone) values ('Filial Centro', '(11)2222-0000')");
    Programa p;
    TGuiaComanda guia(*p.DM().QGuiaComanda);

    guia.Preparar(seq);
    std::vector<Texto> textos = Pagina(guia, 0);
    std::vector<std::string> empresas = Nomes(textos, "PagamentosMesaemitente");
    std::sort(empresas.begin(), empresas.end());
    EXPECT_EQ(empresas, (std::vector<std::string>{"Filial Centro", "Restaurante Demonstração Ltda"}));
    EXPECT_EQ(Nomes(textos, "GuiaComandatotal"), (std::vector<std::string>{"R$ 12,00", "R$ 12,00"}));
    // The second band starts where the first ends.
    std::vector<int> topos;
    for (const Texto& t : textos)
        if (t.nome == "PagamentosMesaemitente") topos.push_back(t.topo);
    ASSERT_EQ(topos.size(), 2u);
    EXPECT_EQ(topos[1] - topos[0], 125);

    // A line that is not there: the ticket is only its footer.
    guia.Preparar(seq + 1000);
    textos = Pagina(guia, 0);
    EXPECT_TRUE(Nomes(textos, "PagamentosMesaemitente").empty());
    EXPECT_EQ(Nomes(textos, "Memo27"), std::vector<std::string>{"Vorlane MicroTerminal"});
}

TEST_F(GuiaComandaPreparada, ATicketThatCannotBePreparedIsAnErrorNotAnEmptyPrint) {
    const int seq = Linha(1, 4, 4);
    Programa p;
    TGuiaComanda guia(*p.DM().QGuiaComanda);
    // The adapter loses its query: the run fails.
    guia.dudDBGuiaComanda().SetDataSet(nullptr);
    try {
        guia.Imprimir(seq, "");
        ADD_FAILURE() << "an unprepared ticket passed for printed";
    } catch (const EGuiaComanda& e) {
        EXPECT_NE(e.Message().find("Erro ao preparar a guia de comanda"), std::string::npos) << e.Message();
    }
}

// The ticket is the program's own template: whatever the user's report
// settings say about the script time limit (a value that cannot be read, no
// limit, a tiny one), it is prepared and printed as always.
TEST_F(GuiaComandaPreparada, TheUsersScriptTimeLimitSettingDoesNotStopTheTickets) {
    const int seq = Linha(1, 4, 4);
    Programa p;
    TGuiaComanda guia(*p.DM().QGuiaComanda);
    testsupport::TempDir config;
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    struct Restore {
        ~Restore() { unsetenv("XDG_CONFIG_HOME"); }
    } restore;
    std::filesystem::create_directories(config.Path() + "/microterminal");
    for (const char* setting : {"ten", "-1", "0", "0.001"}) {
        SCOPED_TRACE(setting);
        std::ofstream(dudReportSettingsFileName()) << "[Scripts]\nTimeLimit=" << setting << "\n";
        EXPECT_NO_THROW(guia.Preparar(seq));
        EXPECT_EQ(guia.dudGuiaComanda().ScriptTimeLimitMs(), 10000);
    }
}
