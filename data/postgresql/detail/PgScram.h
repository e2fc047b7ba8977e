// The SCRAM-SHA-256 client computations (RFC 5802, RFC 7677): HMAC, PBKDF2,
// the server-first parse and checks, the proof and the expected signature.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using TBytes = std::vector<std::uint8_t>;

namespace postgresql_detail {

// Iteration counts outside 1..MaxScramIterations are refused: a server
// cannot make the client hash for hours.
inline constexpr int MaxScramIterations = 10000000;

TBytes HmacSha256(const TBytes& Key, const void* Data, std::size_t Count);
TBytes Pbkdf2HmacSha256(const TBytes& Password, const TBytes& Salt, int Iterations, int KeyLength = 32);

// 24 upper-case hexadecimal digits from the system's random generator.
std::string NewScramNonce();

struct ScramServerFirst {
    std::string Nonce;
    TBytes Salt;
    int Iterations = 0;
};
// Parses "r=...,s=...,i=..." ("i" last); any other attribute raises the
// plain Exception "Unexpected server response".
ScramServerFirst ParseScramServerFirst(const std::string& Message);
// Raises the plain Exception "Authentication failed" unless the server
// nonce extends the client nonce, the salt is there and the iteration count
// is not 0; a count beyond MaxScramIterations raises its own error.
void CheckScramServerFirst(const ScramServerFirst& First, const std::string& ClientNonce);

struct ScramClientFinal {
    std::string Message;             // c=...,r=...,p=...
    std::string ExpectedServerFinal; // v=...
};
// ChannelBinding is the value of "c" (Base64 of the GS2 header and any
// binding data).
ScramClientFinal MakeScramClientFinal(const std::string& Password, const std::string& ClientFirstBare,
                                      const std::string& ServerFirstMessage, const ScramServerFirst& First,
                                      const std::string& ChannelBinding);

// Compares without an early exit, so the time taken does not tell how much
// of a signature matched.
bool ConstantTimeEquals(const std::string& A, const std::string& B);

std::string Base64Text(const TBytes& Data);

} // namespace postgresql_detail
