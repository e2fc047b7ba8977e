// Symmetric cipher frame: key-size rules, IV and chaining registers, and the
// ECB, CBC, CTR and GCM modes that every concrete cipher plugs into.
#pragma once

#include "platform/Exception.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using TBytes = std::vector<std::uint8_t>;

enum TCipherMode { cmECB = 0, cmCBC = 1, cmCTR = 2, cmGCM = 3 };

// Stored for callers that want to remember it; no buffer operation pads.
enum TPaddingMode { pmNone = 0, pmPKCS7 = 1, pmZeros = 2 };

// Legal key sizes in bits: MinSize, MinSize + SkipSize, ... up to MaxSize.
struct TKeySizes {
    int MinSize = 0;
    int MaxSize = 0;
    int SkipSize = 0;
    bool IsLegal(int Bits) const;
};

// What a caller that only streams bytes through a cipher needs of it.
class ICryptoTransform {
public:
    virtual ~ICryptoTransform() = default;
    virtual void TransformBlock(TBytes& Data, int Offset, int Count) = 0;
    virtual int TransformBlock(const void* InputBuffer, int InputOffset, int InputCount, void* OutputBuffer,
                               int OutputOffset) = 0;
    virtual void TransformFinalBlock(TBytes& InputBuffer, int InputOffset, int InputCount) = 0;
    virtual void SetIV(const void* Value, int Offset, int Count) = 0;
    virtual int Get_OutputBlockSize() const = 0;
};

// Base of every cipher. A concrete class gives its geometry to the
// constructor and supplies its key schedule (Init) and single-block Encode
// and Decode; the frame does the rest. Life cycle: created with mode cmCBC
// and no key; SetKey builds the schedule and zeroes the IV (so the IV is set
// after the key); buffer operations move the chain on; Done rewinds it to
// the IV. Key and state memory are wiped on re-keying and destruction.
// Failures raise Exception with the texts in CRSymmetricAlgorithm.cpp and
// leave the state where it failed. No lock: one thread at a time.
class TSymmetricAlgorithm : public ICryptoTransform {
public:
    ~TSymmetricAlgorithm() override;
    TSymmetricAlgorithm(const TSymmetricAlgorithm&) = delete;
    TSymmetricAlgorithm& operator=(const TSymmetricAlgorithm&) = delete;

    // The class name shown in messages ("TCipher_Rijndael", ...).
    virtual const char* ClassName() const = 0;

    // --- Keys and IV
    void SetKey(const TBytes& Value);
    // Builds the key schedule; IVector is BlockSize bytes, or nullptr for E(K, 0).
    virtual void Init(const TBytes& Key, const void* IVector) = 0;
    void Set_IV(const TBytes& Value) { SetIV(Value.data(), 0, static_cast<int>(Value.size())); }
    void SetIV(const void* Value, int Offset, int Count) override;
    void ClearIV();
    // Fill the IV or key from the kernel's random generator.
    virtual void GenerateIV();
    virtual void GenerateKey();

    // --- Settings
    bool Initialized() const { return FInitialized; }
    TCipherMode Mode() const { return FMode; }
    void SetMode(TCipherMode Value);
    TPaddingMode Padding() const { return FPadding; }
    void SetPadding(TPaddingMode Value) { FPadding = Value; }
    int KeySize() const { return FKeySize; }
    const TKeySizes& LegalKeySizes() const { return FLegalKeySizes; }
    int BlockSize() const { return FBlockSize; }
    int Get_OutputBlockSize() const override { return FBlockSize; }

    // --- GCM
    const TBytes& AAD() const { return FAAD; }
    void SetAAD(TBytes Value) { FAAD = std::move(Value); }
    TBytes GetTag() const;
    void SetReceivedTag(const void* Value, int Offset, int Count);

    // --- Buffer operations (Source and Dest may be the same place)
    void EncodeBuffer(const void* Source, void* Dest, std::size_t DataSize);
    void EncodeBuffer(const void* Source, int SrcOffset, int DataSize, void* Dest, int DstOffset);
    void DecodeBuffer(const void* Source, void* Dest, std::size_t DataSize);
    void DecodeBuffer(const void* Source, int SrcOffset, int DataSize, void* Dest, int DstOffset);
    // EncodeBuffer in place, then Done.
    void CodeBuffer(void* Buffer, std::size_t BufferSize);
    // Starts the next message from the IV again.
    virtual void Done();
    // Wipes key schedule and every register.
    virtual void Protect();

    // --- ICryptoTransform, bound to one direction
    ICryptoTransform& CreateEncryptor();
    ICryptoTransform& CreateDecryptor();
    void TransformBlock(TBytes& Data, int Offset, int Count) override;
    int TransformBlock(const void* InputBuffer, int InputOffset, int InputCount, void* OutputBuffer,
                       int OutputOffset) override;
    void TransformFinalBlock(TBytes& InputBuffer, int InputOffset, int InputCount) override;

protected:
    TSymmetricAlgorithm(int BlockSize, int UserSize, TKeySizes KeySizes);

    // One block in place at Data + 4 * Index; Count is a byte count (0 = one
    // block) that only the stream cipher uses.
    virtual void Encode(void* Data, int Index, int Count) = 0;
    virtual void Decode(void* Data, int Index, int Count) = 0;

    // Blocks whole blocks in place in ECB, CBC or CTR mode (for CTR both
    // directions are EncodeBlocks). Chain is the CBC feedback or the CTR
    // counter (unused in ECB), moved on past the last block. The frame's own
    // routines go block by block through Encode and Decode; a cipher with a
    // faster way (the processor's instructions) overrides them.
    virtual void EncodeBlocks(TCipherMode Mode, std::uint8_t* p, std::size_t Blocks, std::uint8_t* Chain);
    virtual void DecodeBlocks(TCipherMode Mode, std::uint8_t* p, std::size_t Blocks, std::uint8_t* Chain);
    // GCM's whole blocks in one pass: the counter as for CTR, the cipher text
    // absorbed into the GHASH value Hash through Powers (H to H^8 in the
    // carry-less multiplication's form). False when the cipher has no such
    // routine, and the frame enciphers and hashes on its own.
    virtual bool CodeBlocksGCM(std::uint8_t* p, std::size_t Blocks, std::uint8_t* Counter, std::uint8_t* Hash,
                               const std::uint8_t* Powers, bool Encoding);

    // First and last steps of every Init.
    void InitBegin(int Size);
    void InitEnd(const void* IVector);

    std::uint8_t* User() { return FUser.data(); }
    const std::uint8_t* User() const { return FUser.data(); }

private:
    void CheckInitialized() const;
    void InitGCM();
    void GcmMulH(std::uint8_t* X) const;
    // Absorbs Count bytes into FGHASH, a short last block padded with zeros.
    void GhashAbsorb(const std::uint8_t* Data, std::size_t Count);
    void IncrementCounter();
    void EncodeECB(std::uint8_t* p, std::size_t n, bool Encoding);
    void EncodeCBC(std::uint8_t* p, std::size_t n);
    void DecodeCBC(std::uint8_t* p, std::size_t n);
    void CodeCTR(std::uint8_t* p, std::size_t n);
    void CodeGCM(std::uint8_t* p, std::size_t n, bool Encoding);
    void PartialCBC(std::uint8_t* p, std::size_t n);

    TCipherMode FMode = cmCBC;
    TPaddingMode FPadding = pmNone;
    TKeySizes FLegalKeySizes;
    int FBlockSize;
    int FKeySize;
    bool FInitialized = false;
    bool FEncrypting = true; // direction bound by CreateEncryptor/CreateDecryptor
    TBytes FBuffer, FFeedback, FVector, FTag, FGHASH;
    TBytes FAAD, FReceivedTag;
    TBytes FUser;
    std::uint64_t FGcmHigh[16] = {}, FGcmLow[16] = {};
    std::uint8_t FGcmPowers[128] = {}; // H to H^8 for the carry-less multiplication
};
