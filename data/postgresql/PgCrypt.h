// The password hashes of PostgreSQL logins: the MD5 digest (md5 exchange)
// and the traditional DES-based Unix crypt (crypt exchange).
#pragma once

#include <cstdint>
#include <vector>

using TBytes = std::vector<std::uint8_t>;

// The MD5 message digest. Init, any number of Calc calls, Done; the digest
// is then in Digest(). ComputeHash does all three. One thread at a time.
class TMD5 {
public:
    TMD5() { Init(); }
    TBytes ComputeHash(const TBytes& Data);
    void Init();
    void Calc(const void* Data, int Offset, int Count);
    void Done();
    // The 16 digest bytes (A, B, C, D, each little-endian); valid after Done.
    TBytes Digest() const;

private:
    void Transform(const std::uint8_t* Block);

    // Bytes hashed so far; 64 bits so that long inputs keep a correct length.
    std::uint64_t FCount = 0;
    std::uint8_t FBuffer[64] = {};
    std::uint32_t FDigest[4] = {};
};

// The traditional crypt(3) password hash: 25 DES encryptions of a zero
// block under the first 8 password bytes, with the 12-bit salt perturbing
// the expansion. Class-level routines only.
class TUnixCrypt {
public:
    TUnixCrypt() = delete;
    static constexpr int Iterations = 16;
    static constexpr const char* CovToChar =
        "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

    // 13 bytes: the two salt characters and 11 characters of CovToChar. A
    // salt shorter than 2 bytes is padded with "A"; only the first 8
    // password bytes count, shorter passwords are padded with zero bytes.
    static TBytes Crypt(const TBytes& Salt, const TBytes& Password);
};

namespace postgresql_detail {
// One DES block encryption (FIPS 46) of an 8-byte block under an 8-byte
// key, for checking the cipher core against the standard's vectors.
void DesEncryptBlock(const std::uint8_t Key[8], const std::uint8_t In[8], std::uint8_t Out[8]);
} // namespace postgresql_detail
