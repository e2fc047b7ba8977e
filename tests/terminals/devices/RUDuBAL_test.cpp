// The scale component and its model drivers: real reply frames of each
// model and the weight or failure code they stand for, requests through
// the callback transport, model changes and the read loops.
#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/FormatSettings.h"
#include "platform/Exception.h"
#include "support/ScaleFrames.h"
#include "support/TestSupport.h"
#include "terminals/devices/RUDuBAL.h"
#include "terminals/devices/RUDuBALModelos.h"

namespace {

const std::string STX = "\x02", ETX = "\x03", CR = "\r", LF = "\n";

using Frame = scale_frames::Frame;

double Interpret(TRUDuBALModelo m, const std::string& reply, int ini = 0, int fim = 0) {
    TRUDuBAL bal;
    bal.SetModelo(m);
    if (ini || fim) {
        bal.SetPosIni(ini);
        bal.SetPosFim(fim);
    }
    return bal.InterpretarRepostaPeso(reply);
}

// Every model's own frames are in the shared table and read to their weight
// in EveryFrameIsReadAsAFrameAndAKeyTextIsNone; these are readings of what
// is no whole frame and layouts the table leaves out.
TEST(ScaleDrivers, ReplyFramesGiveTheirWeightOrCode) {
    const Frame frames[] = {
        // Toledo, every layout
        {balToledo, "000500", 0.5, "stripped of control bytes"},
        {balToledo, STX + "C" + ETX, -11, "C"},
        {balToledo, STX + "E" + ETX, -12, "E"},
        {balToledo, STX + "X" + ETX, 0, "unknown letter"},
        {balToledo, STX + ETX, 0, "empty"},
        {balToledo, "", 0, "nothing"},
        {balToledo, STX + "02" + std::string(3, ' ') + "001250" + std::string(48, ' ') + ETX, 1.25,
         "Ethernet"},
        {balToledo,
         STX +
             "\x20"
             "001234"
             "\x08" +
             std::string(12, '0') + CR,
         12.34, "A, divisor 100"},
        {balToledo,
         STX +
             "\x20"
             "001234"
             "\x20" +
             std::string(12, '0') + CR,
         1.234, "A, divisor 1000"},
        {balToledo,
         STX +
             "\x08"
             "  001234" +
             std::string(6, '0') + CR,
         12.34, "P03, divisor 100"},
        // single-reply drivers
        {balFilizola, STX + "1250" + ETX, 1.25, ""},
        {balUrano, "  PESO L: 1,250kg", -1, "blank before PESO"},
        {balUranoPOP, "TARA: 2,500kg", 0, ""},
        {balDigitron, "", -9, ""},
        {balDigitron_UL, "", -9, ""},
        {balMagellan,
         STX +
             "\x20"
             "001234"
             "\x08" +
             std::string(12, '0'),
         12.34, "long, divisor 100"},
        {balSaturno,
         "1\xAE"
         "25",
         0, "high-bit period is no number"},
        {balSaturno, "1.25KG" + CR, 0, "O cut"},
        {balMicheletti, "ABCxxxx", 0, ""},
        {balToledo9091_8530_8540, "AB 001250", -9, "no STX"},
        {balWeightechWT1000, "short", 0, ""},
        {balMarelCG62XL, "", -9, ""},
        {balWeightechWT27R_ETH, "ST,GS,+ 1.250kg", 0, "weight field not six characters"},
        // read loops and status replies (interpretation)
        {balToledo2180, "01.250", 0, "no accent"},
        {balLucasTec, STX + "1.000 kg L", 0, "no B"},
        {balToledo2090, STX + "xrx0001250xxxxx", -9, "one line"},
        {balLider,
         "\x01"
         "1.250E" +
             STX,
         1.25, "a decimal is kilograms"},
        {balLider,
         "\x01"
         "001250I" +
             STX,
         -1, ""},
        {balLibratekWT3000IR, "XX,GS,", -9, ""},
    };
    for (const auto& f : frames)
        EXPECT_DOUBLE_EQ(Interpret(f.modelo, f.reply), f.weight)
            << RUDuBALModeloStr(f.modelo) << ": " << f.what << " [" << f.reply << "]";
}

// What a terminal that forwards its scale's bytes as they come hands over
// for a key: one or a few characters, framed or not.
const std::string kTeclas[] = {
    "5",
    "12",
    "1*",
    "\r",
    "\x1b",
    "\x08",
    "456",
    STX + "5" + ETX,
    STX + "12" + ETX,
    STX + "\r" + ETX,
    STX + "1*" + ETX,
    "5" + ETX + CR + LF,
};

// Each model tells a frame of its scales, as they send it or with the
// control bytes around it trimmed (as a terminal hands it over), from a key:
// a key typed while a weight is awaited was read as the weight ("5" as
// 0.005 kg, with the Toledo driver).
TEST(ScaleDrivers, EachModelTellsItsOwnFramesFromKeys) {
    struct Quadro {
        TRUDuBALModelo modelo;
        std::string reply;
        bool proprio;
        const char* what;
    } quadros[] = {
        {balToledo, STX + "000500" + ETX, true, "B"},
        {balToledo, "000500", true, "B trimmed"},
        {balToledo, STX + "00.500" + CR, true, "C"},
        {balToledo, STX + "2,350kg" + CR, true, "C with its unit"},
        {balToledo, STX + "IIIII" + ETX, true, "unstable"},
        {balToledo, STX + "+SSS,SSS" + ETX, true, "overload"},
        {balToledo, STX + "-00.500" + ETX, true, "signed"},
        {balToledo, STX + "999999" + ETX + STX + "000750" + ETX, true, "two frames: the last"},
        {balToledo, STX + "02" + std::string(3, ' ') + "001250" + std::string(48, ' ') + ETX, true,
         "Ethernet"},
        {balToledo,
         STX +
             "\x20"
             "001234"
             "\x08" +
             std::string(12, '0') + CR,
         true, "A"},
        {balToledo,
         STX +
             "\x08"
             "  001234" +
             std::string(6, '0') + CR,
         true, "P03"},
        {balToledo, STX + "1234" + ETX, false, "four characters"},
        {balToledo, STX + "C" + ETX, false, "a lone letter"},
        {balToledo, STX + "0001250000" + ETX, false, "ten digits"},
        {balToledo, STX + "12a45" + ETX, false, "a letter among the digits"},
        {balToledo, STX + "I1I1I" + ETX, false, "digits and markers mixed"},
        {balToledo, STX + std::string(22, 'X') + ETX, false, "noise"},
        {balFilizola, STX + "01250" + ETX, true, ""},
        {balFilizola, STX + "00125012345" + ETX, true, "long"},
        {balFilizola, STX + "IIIII" + ETX, true, ""},
        {balUrano, "PESO L: 1,250kg", true, ""},
        {balUranoUDC, "  PESO L: 1,250kg", true, "unstable"},
        {balUranoPOP, " 2,500kg", true, "kg"},
        {balMagna, "\t 1,250 kg\r", true, ""},
        {balDigitron, STX + "01234" + ETX, true, ""},
        {balDigitron, "01234", true, "trimmed"},
        {balDigitron_UL, "D01234", true, ""},
        {balMagellan, STX + "001250" + ETX, true, ""},
        {balMagellan,
         STX +
             "\x20"
             "001234"
             "\x08" +
             std::string(12, '0'),
         true, "long"},
        {balRinnert, "+01.250" + ETX, true, ""},
        {balMuller, "+01.250", true, ""},
        {balSaturno, "\xB1\xB2\xB5", true, "high-bit digits"},
        {balSaturno, "01.250", true, ""},
        {balAFTS, "X052.100", true, ""},
        {balMicheletti, "ABC01.250", true, ""},
        {balAlfa, "ABCD01250", true, ""},
        {balToledo9091_8530_8540, STX + "AB 001250", true, ""},
        {balToledo9091_8530_8540, "AB 001250", false, "no STX: no reading"},
        {balWeightechWT1000, "x\n" + std::string(18, ' ') + "001.250", true, ""},
        {balWeightechWT3000_ABS, std::string(7, ' ') + "001.250" + "XY", true, ""},
        {balMarelCG62XL, STX + std::string(13, ' ') + "   1.250 ", true, ""},
        {balWeightechWT27R_ETH, "ABCkgXXX 001250", true, ""},
        {balCapital, "E 1.250X\r", true, ""},
        {balSiciliano, STX + "000001.250000" + ETX, true, "IP09"},
        {balToledo2180, "`01.250", true, ""},
        {balToledoTi420, "`01.250", true, ""},
        {balLucasTec, STX + "1.000 kg L 0.200 kg T 1.200 kg B ", true, ""},
        {balToledo2090, "x\r" + STX + "x x0001250xxxxx", true, ""},
        {balLider,
         "\x01"
         "001250E" +
             STX,
         true, ""},
        {balLider, "001250E", true, "trimmed"},
        {balLibratek, "ST,GS,001500" + ETX, true, ""},
        {balLibratekWT3000IR, "ST,GS,   1.250 kg ", true, ""},
        {balToledo2090N, STX + "xax001250000000" + ETX, true, ""},
        {balToledoBCS21, STX + "S+0001.250" + CR, true, ""},
        {balPrecision, "G 001250", true, ""},
        {balLenkeLK2500, STX + "0001250  " + CR, true, ""},
        {balWeighTRUTest, "[12.5]", true, ""},
    };
    for (const auto& q : quadros) {
        TRUDuBAL bal;
        bal.SetModelo(q.modelo);
        EXPECT_EQ(bal.QuadroProprio(q.reply), q.proprio)
            << RUDuBALModeloStr(q.modelo) << ": " << q.what << " [" << q.reply << "]";
    }
    // No model, with its own positions or the application's (1 and 5),
    // takes a key for a frame.
    for (int m = 0; m <= balSiciliano; ++m) {
        const auto modelo = static_cast<TRUDuBALModelo>(m);
        TRUDuBAL bal;
        bal.SetPosIni(1);
        bal.SetPosFim(5);
        bal.SetModelo(modelo);
        for (const auto& tecla : kTeclas)
            EXPECT_FALSE(bal.QuadroProprio(tecla)) << RUDuBALModeloStr(modelo) << " [" << tecla << "]";
    }
}

// The process's decimal separator, for a while.
class SeparadorDecimal {
public:
    explicit SeparadorDecimal(char aSeparador) : FAntes(FormatSettings().DecimalSeparator) {
        FormatSettings().DecimalSeparator = aSeparador;
    }
    ~SeparadorDecimal() { FormatSettings().DecimalSeparator = FAntes; }
    SeparadorDecimal(const SeparadorDecimal&) = delete;
    SeparadorDecimal& operator=(const SeparadorDecimal&) = delete;

private:
    char FAntes;
};

// One reading per model says what its frame is: every frame of a model's
// scales is a frame and is read to its weight by the same code. A
// Filizola's "\x021250\x03" was read as 1.250 kg but was no frame for the
// check (it arrived as the key "1250"); a Lider's "001250" was 1250 kg,
// where every other driver reads a whole number as grams. The frame reads
// the same whatever the process's decimal separator (the program sets
// ","): Saturno's "01.250", Siciliano's tare and gross, a Toledo 2090N's
// tare, Precision's weight and Magellan's comma were read with the
// separator, and were no weight on a server set the other way.
TEST(ScaleDrivers, EveryFrameIsReadAsAFrame) {
    namespace sf = scale_frames;
    const std::vector<sf::Frame> frames = sf::EveryModelsFrames();
    for (const char separador : {'.', ','}) {
        const SeparadorDecimal regional(separador);
        for (const sf::Frame& f : frames) {
            TRUDuBAL bal;
            bal.SetPosIni(1);
            bal.SetPosFim(5);
            bal.SetModelo(f.modelo);
            const TRUDuBALLeitura l = bal.BAL().LerQuadro(f.reply);
            EXPECT_TRUE(l.quadro) << RUDuBALModeloStr(f.modelo) << ": " << f.what << " [" << f.reply
                                  << "], separator " << separador;
            EXPECT_DOUBLE_EQ(l.peso, f.weight) << RUDuBALModeloStr(f.modelo) << ": " << f.what << " ["
                                               << f.reply << "], separator " << separador;
            EXPECT_DOUBLE_EQ(bal.InterpretarRepostaPeso(f.reply), f.weight) << RUDuBALModeloStr(f.modelo);
        }
    }
    for (int m = 0; m <= balSiciliano; ++m)
        EXPECT_TRUE(
            std::any_of(frames.begin(), frames.end(), [&](const sf::Frame& f) { return f.modelo == m; }))
            << "no frame of model " << m;
}

// The README lists, per model, the key texts a terminal with that scale
// takes for the scale's frame (framed as STX-ETX and SB100 deliver a key,
// bare as VT100 does), so that a site can choose its codes and its
// quantity key: the list is what the drivers say, with the program's
// positions (1 and 5). It left out Toledo's six digits and its fifteen
// characters, Filizola's eleven digits, Lenke's seven and more; tried with
// digits of every length, it missed Weightech WT3000_ABS's fourteen (a
// GTIN-14 bar code, framed).
TEST(ScaleDrivers, KeyTextsTakenForAFrameAreTheReadmesList) {
    namespace sf = scale_frames;
    std::map<int, sf::TeclasQueSaoQuadros> codigo;
    for (int m = 0; m <= balSiciliano; ++m) {
        TRUDuBAL bal;
        bal.SetPosIni(1);
        bal.SetPosFim(5);
        bal.SetModelo(static_cast<TRUDuBALModelo>(m));
        sf::TeclasQueSaoQuadros q;
        for (const std::string& t : sf::TextosDeTecla()) {
            if (bal.QuadroProprio(sf::Enquadrada(t))) q.enquadradas.insert(t);
            if (bal.QuadroProprio(t)) q.nuas.insert(t);
        }
        if (!q.enquadradas.empty() || !q.nuas.empty()) codigo[m] = q;
    }
    const std::map<int, sf::TeclasQueSaoQuadros> readme = sf::QuadrosDoReadme();
    // What differs, as the README's rows would read: the texts of the list,
    // then digits by length ("N digits": both forms taken; "N+ digits":
    // those of every length from N on; "led by zeros": that form only).
    auto lista = [](const std::set<std::string>& textos) {
        const std::set<std::string> daLista(sf::kTextosDeTecla.begin(), sf::kTextosDeTecla.end());
        std::vector<std::string> itens;
        for (const std::string& t : textos)
            if (daLista.count(t)) itens.push_back("\"" + t + "\"");
        const auto tomados = [&](size_t n, bool soZeros) {
            const std::vector<std::string> d = sf::DigitosDeCadaComprimento(n);
            return std::all_of(d.begin(), d.end(), [&](const std::string& t) {
                return (soZeros && t.front() != '0') || textos.count(t);
            });
        };
        // From which length on every length is taken (both forms, or the
        // one led by zeros).
        size_t ambos = sf::kTeclaMaisLonga + 1, zeros = sf::kTeclaMaisLonga + 1;
        for (size_t n = sf::kTeclaMaisLonga; n >= 1 && tomados(n, false); --n)
            ambos = n;
        for (size_t n = sf::kTeclaMaisLonga; n >= 1 && tomados(n, true); --n)
            zeros = n;
        const bool seqZeros = zeros + 1 < ambos;
        bool ditos = false;
        for (size_t n = 1; n <= sf::kTeclaMaisLonga; ++n) {
            const std::vector<std::string> d = sf::DigitosDeCadaComprimento(n);
            if (d.empty()) continue;
            if (seqZeros && n >= zeros && !ditos) {
                itens.push_back(std::to_string(n) + "+ digits led by zeros");
                ditos = true;
            }
            if (n >= ambos) {
                itens.push_back(std::to_string(n) + "+ digits");
                break;
            }
            if (!(seqZeros && n >= zeros) && tomados(n, false) && d.size() > 1) {
                itens.push_back(std::to_string(n) + " digits");
                continue;
            }
            for (const std::string& t : d)
                if (textos.count(t) && !(seqZeros && n >= zeros && t.front() == '0'))
                    itens.push_back("\"" + t + "\"");
        }
        std::string r;
        for (const std::string& i : itens)
            r += (r.empty() ? "" : ", ") + i;
        return r.empty() ? std::string("-") : r;
    };
    for (int m = 0; m <= balSiciliano; ++m) {
        const auto c = codigo.find(m);
        const auto r = readme.find(m);
        const sf::TeclasQueSaoQuadros nenhum;
        const sf::TeclasQueSaoQuadros& dc = c == codigo.end() ? nenhum : c->second;
        const sf::TeclasQueSaoQuadros& dr = r == readme.end() ? nenhum : r->second;
        EXPECT_TRUE(dc == dr) << "the drivers: | " << RUDuBALModeloStr(static_cast<TRUDuBALModelo>(m)) << " ("
                              << m << ") | " << lista(dc.enquadradas) << " | " << lista(dc.nuas)
                              << " |\nthe README: " << lista(dr.enquadradas) << " | " << lista(dr.nuas);
    }
    EXPECT_EQ(readme.size(), codigo.size());
}

TEST(ScaleDrivers, TheBaseFrameIsTheWholeFieldAtThePositions) {
    struct Case {
        int ini, fim;
        std::string reply;
        bool proprio;
    } cases[] = {
        {1, 5, "01500" + ETX, true},
        {1, 5, "01500", true},
        {1, 5, "IIIII", true},
        {1, 5, "0150", false},
        {1, 5, "1.2,A", false},
        {2, 6, STX + "001250" + ETX, true},
        {0, 0, "01500", false},
        {3, 0, "01500", false},
        {1, 5, STX + "0150" + ETX, false},
        // a wide field: the frame's end may stand in it, nothing else may
        {1, 20, "01.250" + ETX + CR + LF, true},
        {1, 20, "01.2" + CR + "50", false},
    };
    for (const auto& c : cases) {
        TRUDuBAL bal;
        bal.SetPosIni(c.ini);
        bal.SetPosFim(c.fim);
        EXPECT_EQ(bal.QuadroProprio(c.reply), c.proprio) << c.ini << "," << c.fim << " [" << c.reply << "]";
    }
}

TEST(ScaleDrivers, BaseInterpretationCutsAtThePositions) {
    struct Case {
        int ini, fim;
        std::string reply;
        double weight;
    } cases[] = {
        {1, 5, "12345678", 12.345}, {1, 5, "1,5", 1.5},  {1, 5, "1.2,A", 0},
        {1, 5, "IIIII", -1},        {1, 5, "NNNNN", -2}, {1, 5, "SSSSS", -10},
        {1, 5, "XYZ", 0},           {1, 5, "     ", 0},  {1, 5, "", 0},
        {0, 0, "12345", 0},         {3, 0, "12345", 0},  {2, 6, STX + "001250" + ETX, 1.25},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(Interpret(balNenhum, c.reply, c.ini, c.fim), c.weight) << c.reply;
        EXPECT_DOUBLE_EQ(Interpret(balMarte, c.reply, c.ini, c.fim), c.weight) << c.reply;
    }
}

TEST(ScaleDrivers, ToledoDivisorFollowsEachReply) {
    TRUDuBAL bal;
    bal.SetModelo(balToledo);
    EXPECT_DOUBLE_EQ(bal.InterpretarRepostaPeso(STX +
                                                "\x20"
                                                "001234"
                                                "\x08" +
                                                std::string(12, '0') + CR),
                     12.34);
    // A later plain reply is thousandths again, not hundredths.
    EXPECT_DOUBLE_EQ(bal.InterpretarRepostaPeso(STX + "000500" + ETX), 0.5);
    // The same model selected again keeps the driver.
    TRUDuBALClass* driver = &bal.BAL();
    bal.SetModelo(balToledo);
    EXPECT_EQ(&bal.BAL(), driver);
}

TEST(ScaleDrivers, SicilianoIP10AndConversionFailure) {
    TRUDuBAL bal;
    bal.SetModelo(balSiciliano);
    for (const std::string s : {".", ","}) {
        const std::string ip10 = STX + "XXX" + "02" + s + "000" + "XXXXX" + "00" + s + "500" + ETX;
        EXPECT_DOUBLE_EQ(bal.InterpretarRepostaPeso(ip10), 1.5) << s;
        // Gross equal to tare: nothing on the plate, not the tare.
        const std::string vazio = STX + "XXX" + "00" + s + "500" + "XXXXX" + "00" + s + "500" + ETX;
        EXPECT_DOUBLE_EQ(bal.InterpretarRepostaPeso(vazio), 0) << s;
    }
    // A field that is no number is a failed reading, not an exception: the
    // terminal connection lost the terminal's link over one.
    EXPECT_DOUBLE_EQ(bal.InterpretarRepostaPeso(STX + "XXX02,0X0XXXXX00.500" + ETX), -9);
}

// The start of a frame is what a terminal gathers while the rest of a frame
// comes: every piece a frame of the table can come in, from its first byte,
// is a start of its model's frame (or a whole frame already), and so is the
// whole frame; a key as an STX-ETX or SB100 terminal frames it is none,
// unless it is a whole frame (the README's table): such a key is a key at
// once, also during a weighing.
TEST(ScaleDrivers, EveryPieceOfAFrameIsTheStartOfOneAndAFramedKeyIsNone) {
    namespace sf = scale_frames;
    for (const sf::Frame& f : sf::EveryModelsFrames()) {
        TRUDuBAL bal;
        bal.SetPosIni(1);
        bal.SetPosFim(5);
        bal.SetModelo(f.modelo);
        EXPECT_TRUE(bal.InicioDeQuadro(f.reply)) << RUDuBALModeloStr(f.modelo) << ": " << f.what;
        for (size_t n = 1; n < f.reply.size(); ++n) {
            const std::string peca = f.reply.substr(0, n);
            EXPECT_TRUE(bal.InicioDeQuadro(peca) || bal.QuadroProprio(peca))
                << RUDuBALModeloStr(f.modelo) << ": " << f.what << " [" << peca << "]";
        }
    }
    for (int m = 0; m <= balSiciliano; ++m) {
        TRUDuBAL bal;
        bal.SetPosIni(1);
        bal.SetPosFim(5);
        bal.SetModelo(static_cast<TRUDuBALModelo>(m));
        for (const std::string& t : sf::TextosDeTecla()) {
            // Keys as long as a bar code with a quantity, or longer than any
            // frame of its width (a Marel's 22 digits are its whole width).
            if (t.size() > 20) continue;
            const std::string tecla = sf::Enquadrada(t);
            EXPECT_TRUE(!bal.InicioDeQuadro(tecla) || bal.QuadroProprio(tecla))
                << RUDuBALModeloStr(static_cast<TRUDuBALModelo>(m)) << " [" << t << "]";
        }
    }
}

TEST(ScaleDrivers, WeighTruTestLeavesTheRegionalSettingsAlone) {
    const char before = FormatSettings().DecimalSeparator;
    Interpret(balWeighTRUTest, "[1.5]");
    EXPECT_EQ(FormatSettings().DecimalSeparator, before);
}

// A scale on the callback transport: requests are recorded; a scale that
// is asked answers each request with the next reply, one that sends on its
// own hands out its replies one read at a time.
struct HookedScale {
    TRUDuBAL bal;
    std::vector<std::string> sent;
    std::deque<std::string> replies;
    std::string available;
    bool answersRequests = true;
    explicit HookedScale(TRUDuBALModelo m) {
        bal.SetPorta("DLL");
        bal.SetModelo(m);
        bal.Device().SetHookEnviaString([this](const std::string& s) {
            sent.push_back(s);
            if (answersRequests && !replies.empty()) {
                available = replies.front();
                replies.pop_front();
            }
        });
        bal.Device().SetHookLeString([this](int, int, std::string& r) {
            if (!answersRequests && !replies.empty()) {
                available = replies.front();
                replies.pop_front();
            }
            r.swap(available);
            available.clear();
        });
    }
};

TEST(ScaleComponent, RequestsOfEachModel) {
    struct Case {
        TRUDuBALModelo m;
        std::vector<std::string> sent;
    } cases[] = {
        {balNenhum, {"\x05"}}, {balToledo, {"\x05"}},   {balMagna, {"P"}},
        {balMagellan, {"W"}},  {balUranoUDC, {"\x04"}}, {balMarte, {"\x05", "D05"}},
        {balPrecision, {}},    {balLenkeLK2500, {}},    {balWeighTRUTest, {"{RW}"}},
    };
    for (const auto& c : cases) {
        HookedScale s(c.m);
        s.bal.SolicitarPeso();
        EXPECT_EQ(s.sent, c.sent) << RUDuBALModeloStr(c.m);
    }
}

TEST(ScaleComponent, NewComponentAndModelChanges) {
    TRUDuBAL bal;
    EXPECT_EQ(bal.ModeloStr(), "Generica");
    EXPECT_EQ(bal.Porta(), "COM1");
    EXPECT_EQ(bal.Device().TimeOut(), 1);
    EXPECT_EQ(bal.Intervalo(), 200);
    EXPECT_FALSE(bal.TimerAtivo());

    bal.SetPosIni(1);
    bal.SetPosFim(5);
    bal.SetArqLOG("x.log");
    bal.SetModelo(balToledo);
    bal.SetModelo(balNenhum);
    EXPECT_EQ(bal.PosIni(), 1);
    EXPECT_EQ(bal.PosFim(), 5);
    EXPECT_EQ(bal.ArqLOG(), "x.log");

    // Libratek keeps its own positions; Marte takes the ones set.
    bal.SetModelo(balLibratek);
    EXPECT_EQ(bal.PosIni(), 7);
    EXPECT_EQ(bal.PosFim(), 9);
    bal.SetModelo(balMarte);
    EXPECT_EQ(bal.PosIni(), 1);
    EXPECT_EQ(bal.PosFim(), 5);
    EXPECT_EQ(RUDuBALModeloStr(static_cast<TRUDuBALModelo>(99)), std::string("Generica"));
    EXPECT_EQ(RUDuBALModeloStr(balUranoPOP), std::string("Urano"));

    bal.SetPorta("NULL");
    bal.Ativar();
    EXPECT_THROW(bal.SetModelo(balToledo), Exception);
    EXPECT_EQ(bal.Modelo(), balMarte);
    bal.Desativar();
}

TEST(ScaleComponent, PriceOnlyWhereTheModelHasIt) {
    HookedScale s(balNenhum);
    try {
        s.bal.EnviarPrecoKg(1, 100);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Modelo Generica não possui essa funcionalidade");
    }
    EXPECT_FALSE(s.bal.Ativo());

    HookedScale t(balToledo);
    t.replies = {"\x06"};
    EXPECT_TRUE(t.bal.EnviarPrecoKg(12.34, 100));
    EXPECT_EQ(t.sent.back(), STX + "001234" + ETX);
    t.replies = {"\x06x"};
    EXPECT_FALSE(t.bal.EnviarPrecoKg(9999.99, 100));
    EXPECT_EQ(t.sent.back(), STX + "999999" + ETX);
    EXPECT_FALSE(t.bal.Ativo());

    // Six digits of cents are all the frame holds: a price beyond them, or
    // below zero, is refused before anything goes to the scale (10000.00
    // used to go out as "100000", 1000.00, and count as accepted).
    for (double preco : {10000.0, 12345.67, 9999.995, -12.34, -0.01}) {
        HookedScale u(balToledo);
        u.replies = {"\x06"};
        try {
            u.bal.EnviarPrecoKg(preco, 100);
            ADD_FAILURE() << preco << " was accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Preço por Kg deve estar na faixa de 0 a 9999,99") << preco;
        }
        EXPECT_TRUE(u.sent.empty()) << preco << " sent " << (u.sent.empty() ? "" : u.sent.back());
        EXPECT_FALSE(u.bal.Ativo());
    }
}

TEST(ScaleDrivers, ExponentsAndOverlongNumbersAreNoWeight) {
    // No scale writes an exponent or more than six digits before its
    // decimal mark; such a text once read as infinity or 9.9e99 kg.
    const Frame frames[] = {
        {balToledo, STX + "1.0E999" + ETX, 0, "exponent"},
        {balToledo, STX + "1E3" + ETX, 0, "short exponent"},
        {balToledo, STX + "1234567" + ETX, 0, "seven digits"},
        {balToledo, STX + std::string(400, '9') + ETX, 0, "four hundred digits"},
        {balToledo, STX + "0001250" + ETX, 1.25, "leading zeros are no digits of the weight"},
        {balToledo, STX + "999999" + ETX, 999.999, "six digits"},
        {balAFTS, "X999E1", 0, "reversed exponent"},
        {balMicheletti, "ABC9.9E99", 0, ""},
        {balFilizola, STX + "1.5e300" + ETX, 0, ""},
        {balRinnert, "+1.0E99" + ETX, 0, ""},
        {balWeighTRUTest, "[1e308]", 0, ""},
        {balCapital, "E 9999999.5", 0, ""},
        {balMarelCG62XL, STX + std::string(13, ' ') + "123456789", -9, "nine digits, not divided"},
        {balLider, "\x01" + std::string(20, '9') + "E" + STX, 0, ""},
    };
    for (const auto& f : frames)
        EXPECT_DOUBLE_EQ(Interpret(f.modelo, f.reply), f.weight)
            << RUDuBALModeloStr(f.modelo) << ": " << f.what << " [" << f.reply << "]";

    // Every driver, on replies made of numbers that no scale sends: its own
    // interpretation gives a weight below a million or a failure code.
    const std::string feios[] = {
        "1.0E999",
        STX + "1.0E999" + ETX,
        "X999E1",
        "ABC9.9E99",
        STX + "-1e400" + CR,
        std::string(40, '9'),
        STX + std::string(40, '9') + ETX + CR,
        "ST,GS,9e99999",
        "`9E9999",
        "x\r" + STX + "xrx9E99999xxxxx",
        STX + "S+9.9E999" + CR,
    };
    for (int m = 0; m <= balSiciliano; ++m) {
        const auto modelo = static_cast<TRUDuBALModelo>(m);
        TRUDuBAL bal;
        bal.SetModelo(modelo);
        bal.SetPosIni(1);
        bal.SetPosFim(40);
        for (const auto& r : feios) {
            double v = 0;
            EXPECT_NO_THROW(v = bal.BAL().InterpretarRepostaPeso(r))
                << RUDuBALModeloStr(modelo) << " [" << r << "]";
            EXPECT_TRUE(std::isfinite(v) && v < 1000000 &&
                        (v >= 0 || v == -1 || v == -2 || v == -9 || v == -10 || v == -11 || v == -12))
                << RUDuBALModeloStr(modelo) << " [" << r << "] gave " << v;
        }
    }
}

TEST(ScaleDrivers, EveryNegativeReadingIsTheNegativeCode) {
    // A negative reading of 1, 9 or 10 kg once passed for the unstable, the
    // no-reply or the overload code.
    const std::string sep(1, FormatSettings().DecimalSeparator);
    const Frame frames[] = {
        {balToledo, STX + "-01.000" + ETX, -2, "not unstable"},
        {balToledo, STX + "-09.000" + ETX, -2, "not no reply"},
        {balToledo, STX + "-10.000" + ETX, -2, "not overload"},
        {balToledo, STX + "-001000" + ETX, -2, "whole number"},
        {balToledo, STX + "-00.000" + ETX, 0, "minus zero is zero"},
        {balToledo2090, "x\r" + STX + "x x-001000xxxxx", -2, "signed digits"},
        {balToledo2090, "x\r" + STX + "x x-010000xxxxx", -2, "signed ten"},
        {balToledo2090, "x\r" + STX + "xrx0010000xxxxx", -2, "r and ten"},
        {balMagellan, STX + "-01000" + ETX, -2, ""},
        {balRinnert, "-10.000" + ETX, -2, ""},
        {balMarelCG62XL, STX + std::string(13, ' ') + "      -10", -2, "whole, not divided"},
        {balToledo9091_8530_8540, STX + "AB-01000", -2, ""},
        {balWeightechWT27R_ETH, "ABCkgXXX -10000", -2, "after the divisor"},
        {balSaturno, "-9" + sep + "000", -2, "read with the regional separator"},
        {balLenkeLK2500, STX + "-0001000  " + CR, -2, ""},
    };
    for (const auto& f : frames)
        EXPECT_DOUBLE_EQ(Interpret(f.modelo, f.reply), f.weight)
            << RUDuBALModeloStr(f.modelo) << ": " << f.what << " [" << f.reply << "]";
}

TEST(ScaleComponent, WaitingKeepsAskingWhileUnstable) {
    HookedScale s(balFilizola);
    s.replies = {STX + "IIIII" + ETX, STX + "IIIII" + ETX, STX + "1250" + ETX};
    EXPECT_DOUBLE_EQ(s.bal.LePeso(3000), 1.25);
    EXPECT_EQ(s.sent.size(), 3u);
    EXPECT_FALSE(s.bal.Ativo());
}

TEST(ScaleComponent, ReadsThatMustAgree) {
    {
        HookedScale s(balToledo2180);
        s.answersRequests = false;
        s.replies = {"`01.250", "`01.250", "`01.250", "`01.250", "`01.250"};
        s.bal.BAL().LeSerial(100);
        EXPECT_DOUBLE_EQ(s.bal.UltimoPesoLido(), 1.25);
    }
    {
        HookedScale s(balToledo2180);
        s.answersRequests = false;
        s.replies = {"`01.250", "`01.250", "`01.250", "`01.260", "`01.250"};
        s.bal.BAL().LeSerial(100);
        EXPECT_DOUBLE_EQ(s.bal.UltimoPesoLido(), -1);
    }
    {
        // A read that fails stops the loop: -9.
        HookedScale s(balLibratekWT3000IR);
        s.answersRequests = false;
        s.replies = {"ST,GS,  x.yyykg"};
        s.bal.BAL().LeSerial(100);
        EXPECT_DOUBLE_EQ(s.bal.UltimoPesoLido(), -9);
    }
}

bool WeightOrCode(double v) {
    return std::isfinite(v) && v < 1000000 &&
           (v >= 0 || v == -1 || v == -2 || v == -9 || v == -10 || v == -11 || v == -12);
}

TEST(ScaleDrivers, EveryModelAnswersAnUnreadableReplyWithACode) {
    // Replies no scale sends on purpose: noise on the line, a frame cut
    // short, fields that are no numbers. Whatever the model, the reply
    // handed over by the terminal connection and the model's own read give
    // a weight or a failure code, never an exception (the connection once
    // closed the terminal's link over a Siciliano or Libratek WT3000IR
    // reply that raised).
    const std::string ruins[] = {
        STX + std::string(22, 'X') + ETX,
        "ST,GS,  x.yyykg",
        "ST,GS,--------kg",
        std::string("\x00\x01\xff\xfe", 4),
        STX + ETX + CR + LF,
        "abc",
        std::string(300, 'x'),
        STX + "XXX" + "ab" + "c" + "def" + "XXXXX" + "gh" + "i" + "jkl" + ETX,
    };
    for (int m = 0; m <= balSiciliano; ++m) {
        const auto modelo = static_cast<TRUDuBALModelo>(m);
        for (const auto& r : ruins) {
            HookedScale s(modelo);
            s.bal.SetPosIni(1);
            s.bal.SetPosFim(20);
            double v = 0;
            EXPECT_NO_THROW(v = s.bal.InterpretarRepostaPeso(r))
                << RUDuBALModeloStr(modelo) << " [" << r << "]";
            EXPECT_TRUE(WeightOrCode(v)) << RUDuBALModeloStr(modelo) << " [" << r << "] gave " << v;
            s.answersRequests = false;
            s.replies.assign(5, r);
            EXPECT_NO_THROW(s.bal.BAL().LeSerial(20)) << RUDuBALModeloStr(modelo) << " [" << r << "]";
            EXPECT_TRUE(WeightOrCode(s.bal.UltimoPesoLido()))
                << RUDuBALModeloStr(modelo) << " [" << r << "] read " << s.bal.UltimoPesoLido();
        }
    }

    // The two models whose fields are numbers by their layout: a field that
    // is none is a failed reading, as their read reports it.
    const Frame failed[] = {
        {balSiciliano, ruins[0], -9, "IP10, no fields at all"},
        {balSiciliano, ruins[7], -9, "IP10, letters in tare and gross"},
        {balLibratekWT3000IR, ruins[1], -9, "ST, weight field no number"},
        {balLibratekWT3000IR, ruins[2], -9, "ST, dashes"},
        {balLibratek, ruins[1], -9, "ST, weight field no number"},
    };
    for (const auto& f : failed) {
        HookedScale s(f.modelo);
        if (f.modelo != balLibratek) { // Libratek reads the reply itself
            EXPECT_DOUBLE_EQ(s.bal.InterpretarRepostaPeso(f.reply), f.weight)
                << RUDuBALModeloStr(f.modelo) << ": " << f.what;
        }
        s.answersRequests = false;
        s.replies = {f.reply};
        s.bal.BAL().LeSerial(20);
        EXPECT_DOUBLE_EQ(s.bal.UltimoPesoLido(), f.weight) << RUDuBALModeloStr(f.modelo) << ": " << f.what;
    }
}

TEST(ScaleComponent, LeavingLibratekGivesTheComponentsPositionsBack) {
    // Libratek chooses its own positions (7, 9); the model after it reads
    // at the positions set on the component, not at Libratek's: "01500"
    // once read 0 after Generica -> Libratek -> Generica.
    struct Case {
        const char* what;
        std::vector<TRUDuBALModelo> modelos;
        int ini, fim;
        std::string reply;
        double weight;
    } cases[] = {
        {"back to Generica", {balGenerica, balLibratek, balGenerica}, 1, 5, "01500", 1.5},
        {"back to the base driver", {balLibratek, balNenhum}, 1, 5, "01500", 1.5},
        {"through another model", {balLibratek, balToledo, balMarte}, 1, 5, "01500", 1.5},
        {"Libratek again", {balLibratek, balGenerica, balLibratek}, 7, 9, "ST,GS,  001.250", 1.25},
    };
    for (const auto& c : cases) {
        TRUDuBAL bal;
        bal.SetPosIni(1);
        bal.SetPosFim(5);
        for (TRUDuBALModelo m : c.modelos)
            bal.SetModelo(m);
        EXPECT_EQ(bal.PosIni(), c.ini) << c.what;
        EXPECT_EQ(bal.PosFim(), c.fim) << c.what;
        EXPECT_DOUBLE_EQ(bal.InterpretarRepostaPeso(c.reply), c.weight) << c.what;
    }

    // Positions set while Libratek is selected are the component's setting
    // from then on.
    TRUDuBAL bal;
    bal.SetModelo(balLibratek);
    bal.SetPosIni(2);
    bal.SetPosFim(4);
    bal.SetModelo(balGenerica);
    EXPECT_EQ(bal.PosIni(), 2);
    EXPECT_EQ(bal.PosFim(), 4);
    EXPECT_DOUBLE_EQ(bal.InterpretarRepostaPeso("x1250x"), 1.25);
}

TEST(ScaleComponent, LiderReadsTheDeviceAndLibratekReadsUntilAWeight) {
    HookedScale lider(balLider);
    lider.answersRequests = false;
    lider.replies = {"\x01"
                     "000750E" +
                     STX};
    EXPECT_DOUBLE_EQ(lider.bal.LePeso(500), 0.75);
    EXPECT_TRUE(lider.sent.empty());

    HookedScale lib(balLibratek);
    lib.answersRequests = false;
    lib.replies = {"US,GS,", "OL,GS-", "ST,GS,  001.250"};
    EXPECT_DOUBLE_EQ(lib.bal.LePeso(2000), 1.25);
    EXPECT_TRUE(lib.sent.empty());
}

TEST(ScaleComponent, DriverNeedsItsComponent) {
    try {
        TRUDuBALClass driver(nullptr);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Essa Classe deve ser instanciada por TRUDuBAL");
    }
}

} // namespace

namespace {

std::vector<std::string> FileLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> out;
    std::string l;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back(); // lines end with CR LF
        out.push_back(l);
    }
    return out;
}

TEST(ScaleComponent, LogLinesOfAReading) {
    testsupport::TempDir dir;
    HookedScale s(balToledo);
    s.bal.SetArqLOG(dir.File("bal.log"));
    std::vector<std::string> seen;
    s.bal.SetOnGravarLog([&](const std::string& l, bool&) { seen.push_back(l); });
    s.replies = {STX + "000500" + ETX};
    EXPECT_DOUBLE_EQ(s.bal.LePeso(300), 0.5);

    const std::regex tx(R"( - \d\d:\d\d:\d\d:\d\d\d TX -> \x05)");
    const std::regex rx(R"( - \d\d:\d\d:\d\d:\d\d\d RX <- \x02000500\x03)");
    ASSERT_GE(seen.size(), 4u);
    EXPECT_NE(seen[0].find("ATIVAR - "), std::string::npos);
    EXPECT_NE(seen[0].find(" - Modelo: Toledo - Porta: DLL         Device: BAUD=9600"), std::string::npos);
    EXPECT_TRUE(std::regex_match(seen[1], tx)) << seen[1];
    EXPECT_TRUE(std::regex_match(seen[2], rx)) << seen[2];
    EXPECT_EQ(seen[3], std::string(14, ' ') + "UltimoPesoLido: 0.5 - Resposta: " + STX + "000500" + ETX +
                           " - Protocolo: Protocolo B");

    // The file has the same lines behind the time stamp; the banner's own
    // line breaks make lines of their own.
    const auto lines = FileLines(dir.File("bal.log"));
    const std::regex stamped(R"(-- \d\d/\d\d \d\d:\d\d:\d\d:\d\d\d - .*)");
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines.back(), stamped)) << lines.back();
    EXPECT_NE(lines.back().find("UltimoPesoLido: 0.5"), std::string::npos);
}

TEST(ScaleComponent, AHandledLineIsNotWritten) {
    testsupport::TempDir dir;
    HookedScale s(balNenhum);
    s.bal.SetArqLOG(dir.File("bal.log"));
    s.bal.SetOnGravarLog([](const std::string&, bool& tratado) { tratado = true; });
    s.bal.SolicitarPeso();
    EXPECT_TRUE(FileLines(dir.File("bal.log")).empty());
}

} // namespace
