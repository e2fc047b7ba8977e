// The scale component's generic driver: request through the callback port,
// reply interpretation and model texts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devices/RUDuBAL.h"
#include "platform/Exception.h"

namespace {

TEST(RUDuBAL, RequestGoesThroughTheCallbackPort) {
    TRUDuBAL bal;
    EXPECT_EQ(bal.Porta(), "COM1");
    std::vector<std::string> sent;
    // A new scale starts on COM1. Naming the port "DLL" sends the request to the hook instead, as
    // one byte, 0x05, the ASCII enquiry character.
    bal.SetPorta("DLL");
    bal.SetHookEnviaString([&](const std::string& d) { sent.push_back(d); });
    bal.SolicitarPeso();
    EXPECT_EQ(sent, std::vector<std::string>{"\x05"});
}

TEST(RUDuBAL, RequestWithoutATransportRaises) {
    TRUDuBAL bal;
    EXPECT_THROW(bal.SolicitarPeso(), Exception);
}

TEST(RUDuBAL, GenericInterpretation) {
    // Digits without a separator are thousandths, so 12345 weighs 12.345, while 1,5 and 1.5 are
    // taken as written. Replies of I, N or S give the codes -1, -2 and -10, and other unreadable
    // text gives 0. The end setting works as a count of characters: 3 and 3 yield 0.012, which the
    // single character at place 3 could not.
    struct Case {
        int ini, fim;
        std::string reply;
        double weight;
    } cases[] = {
        {1, 5, "12345678", 12.345},
        {1, 5, "1,5", 1.5},
        {1, 5, "1.5", 1.5},
        {1, 5, "IIIII", -1},
        {1, 5, "NNNNN", -2},
        {1, 5, "SSSSS", -10},
        {1, 5, "XYZ", 0},
        {1, 5, "     ", 0},
        {1, 5, "", 0},
        {0, 0, "12345", 0},
        {3, 0, "12345", 0},
        {3, 3,
         "\x02"
         "0012\x03",
         0.012},
    };
    for (const auto& c : cases) {
        TRUDuBAL bal;
        bal.SetPosIni(c.ini);
        bal.SetPosFim(c.fim);
        EXPECT_DOUBLE_EQ(bal.InterpretarRepostaPeso(c.reply), c.weight) << c.reply;
    }
}

TEST(RUDuBAL, ModelTexts) {
    EXPECT_STREQ(RUDuBALModeloStr(balNenhum), "Generica");
    EXPECT_STREQ(RUDuBALModeloStr(balToledo), "Toledo");
    EXPECT_STREQ(RUDuBALModeloStr(balUranoPOP), "Urano");
    EXPECT_STREQ(RUDuBALModeloStr(balSiciliano), "Siciliano");
    // A number outside the known models falls back to the generic text.
    EXPECT_STREQ(RUDuBALModeloStr(static_cast<TRUDuBALModelo>(99)), "Generica");
    TRUDuBAL bal;
    bal.SetModelo(balToledo);
    auto copy = bal.NewUnowned();
    EXPECT_EQ(copy->Modelo(), balNenhum); // a fresh scale; the connection copies the model
}

} // namespace
