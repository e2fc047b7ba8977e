// Field encryption of a dataset: the encryptor component of the universal
// layer and the dataset's settings naming the fields it encrypts.
#pragma once

#include "data/access/CRRecordSet.h"
#include "framework/Classes.h"
#include "framework/Filer.h"
#include "net/CREncryption.h"

#include <string>

class TCustomDADataSet;

// The encryptor component as record sets and parameters use it: plain
// bytes to the stored form and back, with the column's type telling hex
// text from raw bytes. Same thread rules as TCREncryptor.
class TUniEncryptor : public TCREncryptor, public TFieldEncryptor {
public:
    explicit TUniEncryptor(TComponent* AOwner = nullptr) : TCREncryptor(AOwner) {}
    const char* ClassName() const noexcept override { return "TUniEncryptor"; }

    using TCREncryptor::Decrypt;
    using TCREncryptor::Encrypt;
    std::vector<std::uint8_t> Encrypt(const std::vector<std::uint8_t>& Plain) override;
    TDecryptStatus Decrypt(const std::vector<std::uint8_t>& Stored,
                           std::vector<std::uint8_t>& Plain) override;
    TDecryptStatus DecryptField(TDataType DataType, const std::vector<std::uint8_t>& Stored,
                                std::vector<std::uint8_t>& Plain) override;
};

// A dataset's Encryption property: the encryptor (not owned; the dataset
// hears when it is destroyed) and the names of the encrypted fields,
// separated by ';' or ','. Owned by its dataset. Form data keeps Fields
// and the encryptor by its component name.
class TDAEncryption : public TPersistent, public IStreamedProperties {
public:
    explicit TDAEncryption(TCustomDADataSet* Owner) : FOwner(Owner) {}
    const char* ClassName() const noexcept override { return "TDAEncryption"; }
    void DefinePublished(TFiler& Filer) override;

    TUniEncryptor* Encryptor() const { return FEncryptor; }
    // Another encryptor closes the dataset; the same one changes nothing.
    void SetEncryptor(TUniEncryptor* Value);
    const std::string& Fields() const { return FFields; }
    // The dataset must be closed to change the list.
    void SetFields(const std::string& Value);

    // Whether the field's value in the current record came encrypted.
    bool IsFieldEncrypted(const std::string& FieldName);
    bool IsFieldEncrypted(int FieldNo);
    void AssignTo(TDAEncryption& Dest) const;
    // Assign through the base: another dataset's encryption takes the above.
    void AssignTo(TPersistent* Dest) const override;

    // Rewrites every row of the open dataset so that the named fields are
    // stored encrypted, in the dataset's update transaction (committed when
    // started here or when AutoCommitExplicitTransaction asks for it).
    void EncryptDataSet(bool AutoCommitExplicitTransaction = false);

    // Called by the dataset when its encryptor is destroyed.
    void EncryptorRemoved() { FEncryptor = nullptr; }

private:
    bool IsFieldEncrypted(TFieldDesc* Desc);

    TCustomDADataSet* FOwner;
    TUniEncryptor* FEncryptor = nullptr;
    std::string FFields;
};
