// The shape of a scale's frame as a pattern of its bytes: whether bytes
// received so far can still become such a frame.
#pragma once

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

namespace devices_detail {

// A pattern of a frame's bytes, in a small regular-expression syntax: a
// byte stands for itself; "\xHH", "\r", "\n" and "\t" are those bytes, and
// "\" before any other character is that character; "." is any byte;
// "[...]" a class of bytes (ranges "a-z", "^" first: every other byte);
// "(...)" a group; "|" separates alternatives; "?", "*", "+", "{n}",
// "{n,m}" and "{n,}" repeat what stands before them.
//
// It answers whether bytes are the start of a text the pattern describes
// (the whole of one included), which a driver's own reading cannot: a
// frame is read whole or not at all. Matching runs over a set of states, in
// time proportional to the bytes and the pattern, never by trying one
// alternative after another.
//
// The constructor raises std::invalid_argument for a malformed pattern (a
// programming error: the drivers' patterns are constants). Matching keeps
// no state: any thread may match at once.
class Molde {
public:
    explicit Molde(std::string_view aPadrao);

    // Bytes that more bytes can turn into a text it describes, or that are
    // one already.
    bool Inicio(std::string_view aBytes) const;
    // Bytes that are exactly a text it describes.
    bool Inteiro(std::string_view aBytes) const;

private:
    // A state consumes a byte of its class and moves to `a`, or (a class
    // of none) moves on to `a` and `b` without one; the last state accepts.
    struct Estado {
        std::bitset<256> classe;
        bool consome = false;
        int a = -1, b = -1;
    };
    // Where the bytes can stand after running through aBytes (empty: none).
    std::vector<int> Percorre(std::string_view aBytes) const;
    void Fecho(std::vector<int>& aEstados, std::vector<char>& aVisto) const;

    friend class CompiladorMolde;
    std::vector<Estado> FEstados;
    int FInicio = 0;
    int FAceita = 0;
};

// What may follow a frame in a pattern: blanks and its line end, never a
// backspace or an escape (keys), nor an SOH or an STX (the next frame).
inline constexpr std::string_view kMoldeFim = R"([\x00\x03-\x07\t-\x1a\x1c-\x20]*)";
// A layout of a frame followed by what may follow one.
inline std::string Moldado(std::string_view aLeiaute) {
    return std::string(aLeiaute) + std::string(kMoldeFim);
}

} // namespace devices_detail
