// Frames of every scale model as its scales send them, with the weight or
// status code each stands for, and the texts a terminal sends for a key
// that look like a weight: shared by the drivers' tests and the terminal
// tests that forward a scale's bytes.
#pragma once

#include <algorithm>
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
        {balToledoBCS21, STX + "S+0001.250" + CR, 1.25, ""},
        {balToledoBCS21, STX + "S+0001.250", 1.25, "no CR"},
        {balToledoBCS21, STX + "S-0001.250", -2, ""},
        {balToledoBCS21, STX + "D-0001.250", -1, ""},
        {balPrecision, "G 001250", 0, "G"},
        {balPrecision, "@ 001250", -1, ""},
        {balPrecision, "H 001250", -2, ""},
        {balPrecision, STX + "H001250" + CR, 1.25, "STX keeps the weight"},
        {balLenkeLK2500, STX + "0001250MP" + CR, -1, ""},
        {balLenkeLK2500, STX + "0001250  " + CR, 1.25, ""},
        {balWeighTRUTest, "[12.5]", 12.5, ""},
        {balWeighTRUTest, "[12,5]", 12.5, ""},
    };
}

// What a waiter or a bar-code reader sends as one reply that looks like a
// weight: bar codes of 8, 12 and 13 digits and short numbers.
inline const std::vector<std::string> kTextosDeTecla = {
    "96385074", "036000291452", "7891234567895", "0000000001236", "12345", "00123", "1.234", "-1234",
};

// The key texts that are exactly a frame of a model: the base driver at
// positions 1 and 5 takes any number of five characters, a Filizola sends
// four to six characters, a Digitron five digits. Every other key text is
// no model's frame.
inline bool QuadroDoModelo(TRUDuBALModelo aModelo, const std::string& aTexto) {
    switch (aModelo) {
    case balNenhum:
    case balGenerica:
    case balMarte:
        return aTexto.size() == 5;
    case balFilizola:
        return aTexto == "12345" || aTexto == "00123" || aTexto == "1.234";
    case balDigitron:
        return aTexto == "12345" || aTexto == "00123";
    default:
        return false;
    }
}

} // namespace scale_frames
