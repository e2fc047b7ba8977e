// Frames of every scale model as its scales send them, with the weight or
// status code each stands for, the texts a terminal sends for a key that
// look like a weight, and the README's list of those each model takes for
// a frame: shared by the drivers' tests and the terminal tests that forward
// a scale's bytes.
#pragma once

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "terminals/devices/RUDuBAL.h"

namespace scale_frames {

inline const std::string STX = "\x02", ETX = "\x03", CR = "\r", LF = "\n";

struct Frame {
    TRUDuBALModelo modelo;
    std::string reply;
    double weight;
    const char* what;
};

// Every model, each with its frames (weights and the statuses it sends).
// The base driver's models (Generica, Marte) read the application's
// positions, 1 and 5.
inline std::vector<Frame> EveryModelsFrames() {
    return {
        {balNenhum, "01250", 1.25, "the field at its positions"},
        {balGenerica, "01250" + CR + LF, 1.25, ""},
        {balMarte, "00750", 0.75, ""},
        {balToledo, STX + "000500" + ETX, 0.5, "B"},
        {balToledo, STX + "000500", 0.5, "C without ETX"},
        {balToledo, STX + "00.500" + CR, 0.5, "C"},
        {balToledo, STX + "2,350kg" + CR, 2.35, "C kg"},
        {balToledo, STX + "IIIII" + ETX, -1, "unstable"},
        {balToledo, STX + "+SSS,SSS" + ETX, -10, "overload"},
        {balToledo, STX + "-III,III" + ETX, -2, "negative marker"},
        {balToledo, STX + "-00.500" + ETX, -2, "a signed weight is the negative code"},
        {balToledo, STX + "999999" + ETX + STX + "000750" + ETX, 0.75, "two frames: the last"},
        {balToledo, STX + "02" + std::string(3, ' ') + "001250" + std::string(48, ' ') + ETX, 1.25,
         "Ethernet"},
        {balToledo, STX + "\x20" + "001234" + "\x08" + std::string(12, '0') + CR, 12.34, "A, divisor 100"},
        {balToledo, STX + "\x20" + "001234" + "\x20" + std::string(12, '0') + CR, 1.234, "A, divisor 1000"},
        {balToledo, STX + "\x08" + "  001234" + std::string(6, '0') + CR, 12.34, "P03, divisor 100"},
        {balToledo, "abcd001250efghi", 1.25, "P03 without STX"},
        {balFilizola, STX + "1.250" + ETX, 1.25, ""},
        {balFilizola, STX + "1250" + ETX, 1.25, "four digits"},
        {balFilizola, STX + "01250" + ETX, 1.25, ""},
        {balFilizola, STX + "00125012345" + ETX, 1.25, "long"},
        {balFilizola, STX + "IIIII" + ETX, -1, ""},
        {balUrano, "PESO L: 1,250kg", 1.25, ""},
        {balUrano, "XXPESO L:-1,250kg", -2, ""},
        {balUranoUDC, "PESO L: 0,500kg", 0.5, ""},
        {balUranoPOP, "PESO L: 1,250kg", 1.25, ""},
        {balUranoPOP, " 2,500kg", 2.5, "kg"},
        {balMagna, "\t 1,250 kg\r", 1.25, ""},
        {balDigitron, STX + "01234" + ETX, 12.34, ""},
        {balDigitron, STX + "SSSSS" + ETX, -10, ""},
        {balDigitron_UL, "D01234", 12.34, ""},
        {balMagellan, STX + "001250" + ETX, 1.25, ""},
        {balMagellan, STX + "001250" + CR, 1.25, ""},
        {balMagellan, STX + "01,250" + ETX, 1.25, "a comma for its decimal mark"},
        {balMagellan, STX + "\x20" + "001234" + "\x08" + std::string(12, '0'), 12.34, "long, divisor 100"},
        {balRinnert, "+01.250" + ETX, 1.25, ""},
        {balMuller, "+01.250", 1.25, "keeps its decimal point"},
        {balMuller, "+01.250" + ETX, 1.25, ""},
        {balSaturno, "\xB1\xB2\xB5", 125, "high-bit digits"},
        {balSaturno, "01.250", 1.25, ""},
        {balAFTS, "X052.100", 1.25, "reversed"},
        {balMicheletti, "ABC01.250", 1.25, ""},
        {balAlfa, "ABCD01250", 12.5, "digits over 100"},
        {balAlfa, "ABCD1,250", 1.25, ""},
        {balAlfa, "IIIIIIII", -1, ""},
        {balToledo9091_8530_8540, STX + "AB 001250", 1.25, "grams to kilograms"},
        {balWeightechWT1000, "x\n" + std::string(18, ' ') + "001.250", 1.25, ""},
        {balWeightechWT1000, "x\n1" + std::string(17, ' ') + "001.250", -1, ""},
        {balWeightechWT3000_ABS, std::string(7, ' ') + "001.250" + "XY", 1.25, ""},
        {balMarelCG62XL, STX + std::string(13, ' ') + "   1.250 ", 1.25, ""},
        {balWeightechWT27R_ETH, "ABCg XXX 001250", 1.25, "unit g"},
        {balWeightechWT27R_ETH, "ABCkgXXX 001250", 1250, "unit kg"},
        {balWeightechWT27R_ETH, "ABCkgXXX 999999", -10, ""},
        {balWeightechWT27R_ETH, "ABCkgXXX-001250", -2, ""},
        {balCapital, "E 1.250X\r", 1.25, ""},
        {balCapital, "E 1.250", 1.25, "no CR"},
        {balSiciliano, STX + "000001.250000" + ETX, 1.25, "IP09"},
        {balSiciliano, STX + "000-001250000" + ETX, -2, "IP09 negative"},
        {balSiciliano, STX + "XXX02.000XXXXX00.750" + ETX, 1.25, "IP10: gross less tare"},
        {balToledo2180, "`01.250", 1.25, ""},
        {balToledoTi420, "`01.250", 1.25, ""},
        {balLucasTec, STX + "Liq 1.000 kg L 0.200 kg T 1.200 kg B ", 1.0, "L field"},
        {balLucasTec, STX + "1.000 kg L 0.200 kg T 1.200 kg B ", 1.2, "B field"},
        {balLucasTec, STX + "x 1.000 kg L 2.200 kg T 1.200 kg B ", -2, "B below T"},
        {balToledo2090, "x\r" + STX + "x x0001250xxxxx", 1.25, ""},
        {balToledo2090, "x\r" + STX + "xrx0001250xxxxx", -2, "r: negative"},
        {balToledo2090, "x\r" + STX + "xsx0001250xxxxx", -10, ""},
        {balLider, "\x01" + std::string("001250E") + STX, 1.25, "grams to kilograms"},
        {balLider, "\x01" + std::string("001250I") + STX, -1, ""},
        {balLibratek, "ST,GS,001.250" + ETX, 1.25, ""},
        {balLibratek, "ST,GS,001500" + ETX, 1.5, "whole grams"},
        {balLibratek, "OL,GS,-", -2, ""},
        {balLibratek, "US,GS,", -1, ""},
        {balLibratekWT3000IR, "ST,GS,   1.250 kg ", 1.25, ""},
        {balLibratekWT3000IR, "OL,GS-", -10, ""},
        {balLibratekWT3000IR, "OL,GS,-", -2, ""},
        {balLibratekWT3000IR, "US,GS,", -1, ""},
        {balToledo2090N, STX + "xsx001250000000" + ETX, -10, "tare 0, s"},
        {balToledo2090N, STX + "xsx001250000100" + ETX, 0, "tare above 0, s"},
        {balToledo2090N, STX + "xxx001250000000" + ETX, -1, ""},
        {balToledo2090N, STX + "xax001250000000" + ETX, 1.25, ""},
        {balToledo2090N, STX + "xax00125000.500" + ETX, 1.25, "a tare with its decimal mark"},
        {balToledoBCS21, STX + "S+0001.250" + CR, 1.25, ""},
        {balToledoBCS21, STX + "S+0001.250", 1.25, "no CR"},
        {balToledoBCS21, STX + "S-0001.250", -2, ""},
        {balToledoBCS21, STX + "D-0001.250", -1, ""},
        {balPrecision, "G 001250", 0, "G"},
        {balPrecision, "@ 001250", -1, ""},
        {balPrecision, "H 001250", -2, ""},
        {balPrecision, STX + "H001250" + CR, 1.25, "STX keeps the weight"},
        {balPrecision, STX + "H01.250" + CR, 1.25, "with its decimal mark"},
        {balLenkeLK2500, STX + "0001250MP" + CR, -1, ""},
        {balLenkeLK2500, STX + "0001250  " + CR, 1.25, ""},
        {balWeighTRUTest, "[12.5]", 12.5, ""},
        {balWeighTRUTest, "[12,5]", 12.5, ""},
    };
}

// What a waiter or a bar-code reader sends as one reply that a scale's
// frame could be taken for: numbers of one to seven digits (leading zeros
// too), bar codes of 8, 11, 12 and 13 digits, a quantity typed before a
// code ("2*<code>", two of a product), a decimal and a signed number.
inline const std::vector<std::string> kTextosDeTecla = {
    "1",
    "12",
    "123",
    "1234",
    "12345",
    "123456",
    "000123",
    "00123",
    "1234567",
    "0001234",
    "96385074",
    "12345678901",
    "036000291452",
    "7891234567895",
    "0000000001236",
    "2*456",
    "2*7891234567895",
    "1.234",
    "-1234",
};

// The longest key text tried: longer than any scale's frame.
inline constexpr size_t kTeclaMaisLonga = 64;

inline bool SoDigitos(const std::string& t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits of a length no text above has, in both forms a code takes: all
// figures ("1234567890" over and over) and a small number led by zeros
// ("0000000001234"): a driver that takes a text by its length is caught at
// every length it takes, up to kTeclaMaisLonga.
inline std::vector<std::string> DigitosDeCadaComprimento(size_t aComprimento) {
    for (const std::string& t : kTextosDeTecla)
        if (SoDigitos(t) && t.size() == aComprimento) return {};
    std::string digitos;
    for (size_t i = 0; i < aComprimento; ++i)
        digitos += static_cast<char>('0' + (i + 1) % 10);
    std::vector<std::string> textos = {digitos};
    if (aComprimento > 4) textos.push_back(std::string(aComprimento - 4, '0') + "1234");
    return textos;
}

// The key texts above, and digits of every other length.
inline std::vector<std::string> TextosDeTecla() {
    std::vector<std::string> textos = kTextosDeTecla;
    for (size_t n = 1; n <= kTeclaMaisLonga; ++n)
        for (const std::string& t : DigitosDeCadaComprimento(n))
            textos.push_back(t);
    return textos;
}

// A key text as a terminal delivers it: framed (STX, the text, ETX) by an
// STX-ETX or SB100 terminal, bare by a VT100 terminal.
inline std::string Enquadrada(const std::string& aTexto) {
    return STX + aTexto + ETX;
}

// The key texts a model takes for a frame of its own, framed and bare.
struct TeclasQueSaoQuadros {
    std::set<std::string> enquadradas, nuas;
    bool operator==(const TeclasQueSaoQuadros&) const = default;
};

// The README's list of the key texts each scale model takes for a frame
// (the table that follows the line holding kMarcaDaTabela), by model
// number; a model it does not list takes none. Its rows:
//   | Toledo (2) | "000123", "123456" | "000123", "2*7891234567895", 15 digits |
// the model's name and number, then the texts taken framed and bare ("-":
// none): a text, "N digits" (both forms of DigitosDeCadaComprimento of N),
// "N+ digits" (those of N and every length above), or the same "led by
// zeros" (the form led by zeros only).
inline constexpr const char* kMarcaDaTabela = "<!-- key texts that are scale frames -->";

inline std::map<int, TeclasQueSaoQuadros> QuadrosDoReadme() {
    std::ifstream in(std::string(MT_SOURCE_DIR) + "/README.md");
    std::map<int, TeclasQueSaoQuadros> tabela;
    std::string linha;
    bool naTabela = false;
    const std::regex celulas(R"(^\s*\|([^|]*)\|([^|]*)\|([^|]*)\|\s*$)");
    const std::regex numero(R"(\((\d+)\))");
    const std::regex texto("\"([^\"]*)\"");
    const std::regex digitos(R"((\d+)(\+?) digits( led by zeros)?)");
    auto textos = [&](const std::string& celula) {
        std::set<std::string> r;
        for (auto it = std::sregex_iterator(celula.begin(), celula.end(), texto);
             it != std::sregex_iterator(); ++it)
            r.insert((*it)[1].str());
        for (auto it = std::sregex_iterator(celula.begin(), celula.end(), digitos);
             it != std::sregex_iterator(); ++it) {
            const size_t de = std::stoul((*it)[1].str());
            const size_t ate = (*it)[2].str().empty() ? de : kTeclaMaisLonga;
            const bool zeros = !(*it)[3].str().empty();
            for (size_t n = de; n <= ate; ++n)
                for (const std::string& t : DigitosDeCadaComprimento(n))
                    if (!zeros || t.front() == '0') r.insert(t);
        }
        return r;
    };
    while (std::getline(in, linha)) {
        if (linha.find(kMarcaDaTabela) != std::string::npos) {
            naTabela = true;
            continue;
        }
        if (!naTabela) continue;
        std::smatch m, n;
        if (!std::regex_match(linha, m, celulas)) {
            if (!tabela.empty()) break; // the table is over
            continue;
        }
        const std::string modelo = m[1].str();
        if (!std::regex_search(modelo, n, numero)) continue; // its head
        tabela[std::stoi(n[1].str())] = {textos(m[2].str()), textos(m[3].str())};
    }
    return tabela;
}

} // namespace scale_frames
