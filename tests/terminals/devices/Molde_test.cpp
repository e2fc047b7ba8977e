// The frame patterns of the scale drivers: which bytes are the start of a
// frame they describe, and which are a whole one.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "terminals/devices/detail/Molde.h"

namespace {

using devices_detail::Molde;

struct Caso {
    const char* padrao;
    std::string bytes;
    bool inicio, inteiro;
};

void PrintTo(const Caso& c, std::ostream* os) {
    *os << c.padrao << " [" << c.bytes << "]";
}

// A Toledo's six-digit frame and a key framed alike: what tells them apart
// is where the ETX stands, so a key of one digit is no start of the frame
// (it would wait for a rest that never comes), and every piece of the frame
// is one.
const char* const kSeis = R"(\x02[0-9.,]{6}\x03)";

const Caso kCasos[] = {
    {kSeis, "", true, false},
    {kSeis, "\x02", true, false},
    {kSeis,
     "\x02"
     "0005",
     true, false},
    {kSeis,
     "\x02"
     "000500",
     true, false},
    {kSeis,
     "\x02"
     "000500\x03",
     true, true},
    {kSeis,
     "\x02"
     "1\x03",
     false, false},
    {kSeis,
     "\x02"
     "0005000",
     false, false},
    {kSeis,
     "\x02"
     "000500\x03\x03",
     false, false},
    {kSeis, "000500\x03", false, false},
    // counts, alternatives, groups and classes
    {"a{2,3}b", "aab", true, true},
    {"a{2,3}b", "aaaab", false, false},
    {"a{2,}b", "aaaaaab", true, true},
    {"(ST|OL)x?", "O", true, false},
    {"(ST|OL)x?", "OL", true, true},
    {"(ST|OL)x?", "SL", false, false},
    {"[^0-9]+", "ab", true, true},
    {"[^0-9]+", "a1", false, false},
    {"[a\\-z]", "-", true, true},
    {"[a\\-z]", "b", false, false},
    {".*\\r\\n", "anything\r", true, false},
    {"\\t\\[\\x41\\]", "\t[A]", true, true},
    // a repetition that may match nothing loops without end of states
    {"(a*)*b", "aaaab", true, true},
    {"(a?)*b", "c", false, false},
};

class FramePatterns : public ::testing::TestWithParam<Caso> {};

TEST_P(FramePatterns, TellStartsAndWholeTextsFromOtherBytes) {
    const Caso& c = GetParam();
    const Molde m(c.padrao);
    EXPECT_EQ(m.Inicio(c.bytes), c.inicio);
    EXPECT_EQ(m.Inteiro(c.bytes), c.inteiro);
}

INSTANTIATE_TEST_SUITE_P(Moldes, FramePatterns, ::testing::ValuesIn(kCasos));

TEST(FramePatterns, AMalformedPatternIsRefused) {
    for (const char* padrao : {"(ab", "ab)", "[ab", "a{3,2}", "*a", "a{", "[^\\x00-\\xff]", "\\x4", "[z-a]"})
        EXPECT_THROW(Molde{padrao}, std::invalid_argument) << padrao;
}

} // namespace
