// The concrete ciphers on the TSymmetricAlgorithm frame: Blowfish, AES, DES,
// triple DES, CAST-128 and RC4, each exactly its published algorithm.
#pragma once

#include "net/CRSymmetricAlgorithm.h"

// Blowfish: 8-byte blocks, keys of 4 to 56 bytes.
class TCipher_Blowfish : public TSymmetricAlgorithm {
public:
    TCipher_Blowfish();
    const char* ClassName() const override { return "TCipher_Blowfish"; }
    void Init(const TBytes& Key, const void* IVector) override;

protected:
    void Encode(void* Data, int Index, int Count) override;
    void Decode(void* Data, int Index, int Count) override;
};

// AES: 16-byte blocks, keys of 16, 24 or 32 bytes.
class TCipher_Rijndael : public TSymmetricAlgorithm {
public:
    TCipher_Rijndael();
    const char* ClassName() const override { return "TCipher_Rijndael"; }
    void Init(const TBytes& Key, const void* IVector) override;
    int Rounds() const { return FRounds; }
    ~TCipher_Rijndael() override;
    void Protect() override;

protected:
    void Encode(void* Data, int Index, int Count) override;
    void Decode(void* Data, int Index, int Count) override;
    // Through the processor's AES instructions where it has them.
    void EncodeBlocks(TCipherMode Mode, std::uint8_t* p, std::size_t Blocks, std::uint8_t* Chain) override;
    void DecodeBlocks(TCipherMode Mode, std::uint8_t* p, std::size_t Blocks, std::uint8_t* Chain) override;
    bool CodeBlocksGCM(std::uint8_t* p, std::size_t Blocks, std::uint8_t* Counter, std::uint8_t* Hash,
                       const std::uint8_t* Powers, bool Encoding) override;

private:
    int FRounds = 14;
    // The round keys again as the instructions take them: bytes in block
    // order, encoding keys first, then the decoding keys last round first.
    std::uint8_t FRoundKeys[2][15 * 16] = {};
};

// Single DES with an 8-byte key (parity bits ignored); the base of triple DES.
class TCipher_1DES : public TSymmetricAlgorithm {
public:
    TCipher_1DES();
    const char* ClassName() const override { return "TCipher_1DES"; }
    void Init(const TBytes& Key, const void* IVector) override;

protected:
    TCipher_1DES(int UserSize, TKeySizes KeySizes);
    void Encode(void* Data, int Index, int Count) override;
    void Decode(void* Data, int Index, int Count) override;
    // Builds the 16 subkeys of an 8-byte key into 32 words, last to first when Reverse.
    static void MakeKey(const std::uint8_t* Key, std::uint32_t* Schedule, bool Reverse);
    // One DES pass over the block at Data with a 32-word schedule.
    static void DES_Func(std::uint8_t* Data, const std::uint32_t* Schedule);
};

// Triple DES, EDE: 16-byte keys (K3 = K1) or 24-byte keys.
class TCipher_3DES : public TCipher_1DES {
public:
    TCipher_3DES();
    const char* ClassName() const override { return "TCipher_3DES"; }
    void Init(const TBytes& Key, const void* IVector) override;

protected:
    void Encode(void* Data, int Index, int Count) override;
    void Decode(void* Data, int Index, int Count) override;
};

// CAST-128: 8-byte blocks, keys of 5 to 16 bytes; 12 rounds up to 10 bytes.
class TCipher_Cast128 : public TSymmetricAlgorithm {
public:
    TCipher_Cast128();
    const char* ClassName() const override { return "TCipher_Cast128"; }
    void Init(const TBytes& Key, const void* IVector) override;
    int Rounds() const { return FRounds; }

protected:
    void Encode(void* Data, int Index, int Count) override;
    void Decode(void* Data, int Index, int Count) override;

private:
    int FRounds = 16;
};

// RC4: a stream cipher in 32-byte processing units; Done rewinds the
// keystream, so the same plaintext always gives the same ciphertext.
class TCipher_RC4 : public TSymmetricAlgorithm {
public:
    TCipher_RC4();
    const char* ClassName() const override { return "TCipher_RC4"; }
    void Init(const TBytes& Key, const void* IVector) override;
    void Done() override;
    int Get_OutputBlockSize() const override { return 1; }

protected:
    void Encode(void* Data, int Index, int Count) override;
    void Decode(void* Data, int Index, int Count) override { Encode(Data, Index, Count); }

private:
    std::uint8_t FI = 0, FJ = 0, FSI = 0, FSJ = 0;
};
