// Field value encryptor: turns one value into its self-describing stored
// form (identifier, IV, enciphered length header, data, fill, clear digest)
// and back, with a key given directly or derived from a password.
#pragma once

#include "framework/Classes.h"
#include "framework/Filer.h"
#include "framework/Variant.h"
#include "net/CRSymmetricAlgorithm.h"
#include "platform/Exception.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class THashAlgorithm;

enum TCREncryptionAlgorithm {
    eaTripleDES = 0,
    eaBlowfish = 1,
    eaAES128 = 2,
    eaAES192 = 3,
    eaAES256 = 4,
    eaCast128 = 5,
    eaRC4 = 6
};
enum TCRHashAlgorithm { haSHA1 = 0, haMD5 = 1, haSHA2_256 = 2, haSHA2_512 = 3 };
enum TCREncDataHeader { ehTagAndHash = 0, ehTag = 1, ehNone = 2 };
enum TCRInvalidHashAction { ihFail = 0, ihSkipData = 1, ihIgnoreError = 2 };
enum TCRDecryptedDataType : std::uint8_t { ddtDecrypted = 0, ddtNonEncrypted = 1, ddtError = 2 };

MT_DECLARE_EXCEPTION(EInvalidEncData, Exception);
MT_DECLARE_EXCEPTION(EInvalidHash, Exception);

// One piece of a blob as the encryptor decrypts it in place: its bytes and
// its used length, which decryption shortens.
struct TEncryptedPiece {
    std::uint8_t* Data = nullptr;
    std::uint32_t Used = 0;
};

inline constexpr int KEY_GUID_LEN = 16;
inline constexpr int IV_LEN = 8;
inline constexpr int INTERNAL_HEADER_LEN = 8;
inline constexpr int BUG_HASH_LENGTH = 2;
inline constexpr std::uint8_t KEY_GUID[16] = {0xC5, 0x44, 0xE5, 0x29, 0x2C, 0x9C, 0x42, 0xA5,
                                              0xB9, 0x4F, 0xE2, 0x79, 0x12, 0x70, 0x29, 0x01};

// Accepts stored values whose digest was written 2 bytes long.
extern bool IgnoreInvalidHashLength;

// Encrypts and decrypts single field and parameter values. Keyed by
// SetKey or SetPassword (each clears the other); the cipher is created on
// first use and keeps its key until one of these or the algorithm changes.
// Failures raise Exception, EInvalidEncData or EInvalidHash with the texts
// in CREncryption.cpp. No lock: one caller at a time.
//
// Form data keeps the four settings by their identifiers (when not their
// defaults) and the password as "EncryptedPassword" (when not empty); an
// older plain "Password" entry is read, never written.
class TCREncryptor : public TComponent, public IStreamedProperties {
public:
    explicit TCREncryptor(TComponent* AOwner = nullptr);
    ~TCREncryptor() override;
    const char* ClassName() const noexcept override { return "TCREncryptor"; }
    TCREncryptor(const TCREncryptor&) = delete;
    TCREncryptor& operator=(const TCREncryptor&) = delete;

    // --- Settings
    TCREncDataHeader DataHeader() const { return FDataHeader; }
    void SetDataHeader(TCREncDataHeader Value) { FDataHeader = Value; }
    TCREncryptionAlgorithm EncryptionAlgorithm() const { return FEncryptionAlgorithm; }
    void SetEncryptionAlgorithm(TCREncryptionAlgorithm Value);
    TCRHashAlgorithm HashAlgorithm() const { return FHashAlgorithm; }
    void SetHashAlgorithm(TCRHashAlgorithm Value) { FHashAlgorithm = Value; }
    TCRInvalidHashAction InvalidHashAction() const { return FInvalidHashAction; }
    void SetInvalidHashAction(TCRInvalidHashAction Value) { FInvalidHashAction = Value; }
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& Value);
    void SetKey(const void* Key, int Count) { SetKey(Key, 0, Count); }
    void SetKey(const void* Key, int Offset, int Count);

    // --- Values
    // The stored form of Length bytes; Length becomes its size (unchanged with ehNone).
    TBytes EncryptBytes(const std::uint8_t* Data, std::uint32_t& Length);
    // The stored form shaped for a column of DataType: hex text for text
    // and memo types, bytes for dtBytes.
    Variant Encrypt(const std::uint8_t* Data, std::uint16_t DataType, std::uint32_t& Length);
    // Decrypts in place; for dtBlob, Data is a std::vector<TEncryptedPiece>.
    void Decrypt(void* Data, std::uint16_t DataType, std::uint32_t& Length,
                 TCRDecryptedDataType& DecryptedDataType);

    // --- Form data: the password as "EncryptedPassword" hex text
    std::string EncryptToHex(const std::string& Value);
    std::string DecryptFromHex(const std::string& Value);
    void WriteEncryptedPassword(std::string& Text) { Text = EncryptToHex(FPassword); }
    void ReadEncryptedPassword(const std::string& Text) { SetPassword(DecryptFromHex(Text)); }
    void DefinePublished(TFiler& Filer) override;
    void DefineProperties(TFiler& Filer) override;

protected:
    virtual void EncryptPassword(TBytes& Bytes);
    virtual void DecryptPassword(TBytes& Bytes);

private:
    void CheckEncryptor();
    void Password2Key();
    int HashSize() const;
    void SetStoredIV(const std::uint8_t* Iv);
    void DecryptPieces(std::vector<TEncryptedPiece>& Pieces, std::uint32_t& Length, bool Header,
                       TCRDecryptedDataType& DecryptedDataType, bool FixedBytes);

    TCREncDataHeader FDataHeader = ehTagAndHash;
    TCREncryptionAlgorithm FEncryptionAlgorithm = eaBlowfish;
    TCRHashAlgorithm FHashAlgorithm = haSHA1;
    TCRInvalidHashAction FInvalidHashAction = ihFail;
    std::unique_ptr<TSymmetricAlgorithm> FEncryptor;
    std::unique_ptr<THashAlgorithm> FHashSHA1, FHashMD5, FHashSHA2_256, FHashSHA2_512;
    THashAlgorithm* FHash = nullptr;
    std::string FPassword;
    TBytes FKeyFromPassword;
    TBytes FKey;
    std::uint8_t FTmpBuffer[64] = {};
};

// Methods of an encryptor bound to it, as record sets and parameters take them.
using TBytesEncryptionMethod = std::function<TBytes(const std::uint8_t* Data, std::uint32_t& Length)>;
using TEncryptionMethod =
    std::function<Variant(const std::uint8_t* Data, std::uint16_t DataType, std::uint32_t& Length)>;
using TDecryptionMethod = std::function<void(void* Data, std::uint16_t DataType, std::uint32_t& Length,
                                             TCRDecryptedDataType& DecryptedDataType)>;

struct TCREncryptorUtils {
    static TBytesEncryptionMethod BytesEncryptor(TCREncryptor& Obj);
    static TEncryptionMethod Encryptor(TCREncryptor& Obj);
    static TDecryptionMethod Decryptor(TCREncryptor& Obj);
};
