// Products sold by weight, end to end: a simulated terminal with a scale
// behind its serial port, the scale's model driver, the order line in the
// database; failures of the scale store nothing and leave the keys to the
// waiter.
#include <algorithm>

#include <gtest/gtest.h>

#include "app/MicroTerminal.Base.h"
#include "app/uDMComanda.h"
#include "support/AppFixture.h"
#include "terminals/devices/RUDuBAL.h"

using apptest::Programa;
using apptest::Sql;
using apptest::Tela;
using apptest::Terminal;
using termsim::ScaleState;

namespace {

class WeighedProducts : public ::testing::Test {
protected:
    void SetUp() override { apptest::RecarregaDadosDemo(); }
    void TearDown() override { apptest::RecarregaDadosDemo(); }

    static void ComBalanca(const std::string& ip, const std::string& modelo) {
        Sql("insert into microterminal (ip, usabalanca, modelobalanca, portabalanca) values ('" + ip +
            "', true, '" + modelo + "', 1)");
    }
    static int Pedidos(Terminal& t, Programa& p, int n) {
        EXPECT_TRUE(p.Espera([&] { return t.Sim().ScaleRequests() >= n; })) << "scale request " << n;
        return t.Sim().ScaleRequests();
    }
    static long NoLog(Programa& p, const std::string& texto) {
        const auto& log = p.Log();
        return std::count_if(log.begin(), log.end(),
                             [&](const std::string& l) { return l.find(texto) != std::string::npos; });
    }
};

const Tela kAguardando{"Aguardando Peso", ""};
const Tela kMesa{"Mesa: ", ""};

TEST_F(WeighedProducts, ToledoWeightBecomesTheQuantityWhileUnstableAndOverloadStoreNothing) {
    ComBalanca("127.0.0.40", "Toledo");
    Programa p;
    Terminal t(p, "127.0.0.40");
    t.Conecta();
    t.Envia("1");

    struct Passo {
        ScaleState estado;
        const char* qual;
    } falhas[] = {{ScaleState::Unstable, "unstable"}, {ScaleState::Overload, "overload"}};
    int pedidos = 0;
    for (const auto& f : falhas) {
        t.Sim().SetScale(f.estado, 0);
        if (pedidos == 0)
            t.Envia("456"); // a product sold by the kilogram
        else
            t.Enter(); // asks the scale again
        pedidos = Pedidos(t, p, pedidos + 1);
        p.Pump(300);
        EXPECT_EQ(t.TelaAtual(), kAguardando) << f.qual;
        EXPECT_EQ(Sql("select count(*) from produtopedido"), "0") << f.qual;
    }

    t.Sim().SetWeightReply("\x02"
                           "000500\x03"); // 0.5 kg, six digits of grams
    t.Enter();
    EXPECT_EQ(t.EsperaTela({"Buffet por Quilo", "Q: 0,5 R$ 29,95"}),
              (Tela{"Buffet por Quilo", "Q: 0,5 R$ 29,95"}));
    t.Enter();
    EXPECT_EQ(Sql("select codproduto, quantidade, valortotal from produtopedido"), "456|0.5|29.95");
}

TEST_F(WeighedProducts, AWeightNoScaleGivesStoresNothing) {
    ComBalanca("127.0.0.44", "Toledo");
    Programa p;
    Terminal t(p, "127.0.0.44");
    t.Conecta();
    t.Envia("1");

    // An exponent once stored a line of Infinity kg; a negative reading of
    // 1 kg passed for "unstable"; a reading of twelve tonnes was taken.
    const Tela kRecusado{"Aguardando Peso", "Peso Invalido"};
    struct Caso {
        std::string resposta;
        Tela tela;
        const char* qual;
    } casos[] = {
        {"\x02"
         "1.0E999\x03",
         kAguardando, "exponent"},
        {"\x02"
         "-01.000\x03",
         kAguardando, "negative"},
        {"\x02"
         "12345.678\x03",
         kRecusado, "beyond any terminal's scale"},
    };
    int pedidos = 0;
    for (const auto& c : casos) {
        t.Sim().SetWeightReply(c.resposta);
        if (pedidos == 0)
            t.Envia("456");
        else
            t.Enter(); // asks the scale again
        pedidos = Pedidos(t, p, pedidos + 1);
        ASSERT_TRUE(p.Espera([&] { return NoLog(p, "RecebePeso:") >= pedidos; })) << c.qual;
        p.Pump(200);
        EXPECT_EQ(t.TelaAtual(), c.tela) << c.qual;
        EXPECT_EQ(Sql("select count(*) from produtopedido"), "0") << c.qual;
    }
    EXPECT_EQ(NoLog(p, "RecebePeso: -2,0000"), 1);

    // The next good reading is taken as ever.
    t.Sim().SetWeightReply("\x02"
                           "001500\x03");
    t.Enter();
    const Tela kPeso{"Buffet por Quilo", "Q: 1,5 R$ 89,85"};
    EXPECT_EQ(t.EsperaTela(kPeso, 10000), kPeso);
    t.Enter();
    EXPECT_EQ(Sql("select codproduto, quantidade from produtopedido"), "456|1.5");
}

TEST_F(WeighedProducts, EachTerminalReadsItsReplyAsItsOwnScaleModel) {
    // The Libratek driver has its own reply positions: once one terminal had
    // weighed with it, a Generica terminal read its reply at those
    // positions, got 0 and waited for ever.
    ComBalanca("127.0.0.45", "Libratek");
    ComBalanca("127.0.0.46", "Generica");
    Programa p;
    Terminal libratek(p, "127.0.0.45", "ST,GS,001500\x03");
    Terminal generica(p, "127.0.0.46", "01500\x03");
    libratek.Conecta();
    generica.Conecta();
    const Tela kPeso{"Buffet por Quilo", "Q: 1,5 R$ 89,85"};
    libratek.Envia("1");
    libratek.Envia("456");
    EXPECT_EQ(libratek.EsperaTela(kPeso, 10000), kPeso);
    libratek.Enter();
    generica.Envia("2");
    generica.Envia("456");
    EXPECT_EQ(generica.EsperaTela(kPeso, 10000), kPeso);
    generica.Enter();
    EXPECT_EQ(
        Sql("select string_agg(m.nome || ':' || pp.quantidade, ',' order by m.nome) from produtopedido pp "
            "join mesa m on m.codpedido = pp.codpedido"),
        "1:1.5,2:1.5");
    // The application's own scale kept its settings.
    EXPECT_EQ(p.DM().RUDuBAL1->PosIni(), 1);
    EXPECT_EQ(p.DM().RUDuBAL1->PosFim(), 5);
    EXPECT_EQ(NoLog(p, "RecebePeso: 1,5000, Balança: Libratek"), 1);
    EXPECT_EQ(NoLog(p, "RecebePeso: 1,5000, Balança: Generica"), 1);
}

TEST_F(WeighedProducts, AfterAScaleTimeOutTheNextKeysAreKeysAgain) {
    ComBalanca("127.0.0.41", "Toledo");
    Programa p;
    Terminal t(p, "127.0.0.41"); // the scale never answers
    t.Conecta();
    t.Envia("2");
    t.Envia("456");
    Pedidos(t, p, 1);
    ASSERT_TRUE(p.Espera([&] { return NoLog(p, "RecebePeso: -9") == 1; }));
    EXPECT_EQ(t.TelaAtual(), kAguardando);

    // A digit is typed text, not a weight of five grams.
    t.Digita("5");
    p.Pump(200);
    EXPECT_EQ(t.TelaAtual(), (Tela{"Aguardando Peso", "5"}));
    ASSERT_NE(p.Dialogo("127.0.0.41"), nullptr);
    EXPECT_EQ(p.Dialogo("127.0.0.41")->Peso(), 0);

    // Enter asks again; after that time-out too, Escape leaves the wait.
    t.Enter();
    Pedidos(t, p, 2);
    ASSERT_TRUE(p.Espera([&] { return NoLog(p, "RecebePeso: -9") == 2; }));
    t.Escape();
    EXPECT_EQ(t.TelaAtual(), kMesa);
    EXPECT_EQ(Sql("select count(*) from produtopedido"), "0");
}

} // namespace
