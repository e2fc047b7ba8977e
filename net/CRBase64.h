// Standard Base64 (RFC 4648 section 4): "+" and "/", "=" padding, no line
// breaks on output; the decoder skips anything outside the alphabet.
#pragma once

#include <cstdint>
#include <vector>

using TBytes = std::vector<std::uint8_t>;

class TStream;

// Class methods only; never instantiated.
class TBase64 {
public:
    TBase64() = delete;

    static TBytes Encode(const TBytes& Data);
    static TBytes Encode(const TBytes& Data, int Offset, int Count);
    static TBytes Decode(const TBytes& Data);
    // Decodes up to the first "="; a last group without padding is decoded
    // as far as its bits reach.
    static TBytes Decode(const TBytes& Data, int Offset, int Count);

    // Stream forms: encode from InStream's position to its end, appending
    // at OutStream's position; decode likewise up to the first "=", then cut
    // OutStream off after the decoded bytes. Either stream missing, or both
    // the same, raises "Invalid input arguments".
    static void Encode(TStream* InStream, TStream* OutStream);
    static void Decode(TStream* InStream, TStream* OutStream);

    // Raw forms of the coding step, shared by the array and stream forms.
    static void InternalEncode(const std::uint8_t* Data, int Offset, int Count, std::uint8_t* OutBuf,
                               int OutOffset, int& OutCount);
    static void InternalDecode(const std::uint8_t* InBuf, int InOffset, int InCount, std::uint8_t* OutBuf,
                               int OutOffset, int& OutCount, int& UnReadCount, bool& IsFinished);
};
