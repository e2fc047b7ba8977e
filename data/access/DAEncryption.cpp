// Field encryption of a dataset: type-aware adapter and the settings object.
#include "data/access/DAEncryption.h"

#include "data/access/CRProps.h"
#include "data/access/DAConsts.h"
#include "data/access/DADataSet.h"
#include "framework/Cleanup.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

namespace {

// Column data types as the encryptor knows them.
constexpr std::uint16_t kBytes = 27, kBlob = 31, kMemo = 32, kWideMemo = 33;

// Judges by the first two bytes alone: 41 00, the letter A in little-endian UTF-16, gives true,
// while 41 42, a single byte or an empty value gives false.
bool LooksUtf16(const std::vector<std::uint8_t>& b) {
    return b.size() >= 2 && b[1] == 0 && b[0] != 0;
}

} // namespace

std::vector<std::uint8_t> TUniEncryptor::Encrypt(const std::vector<std::uint8_t>& Plain) {
    std::uint32_t length = static_cast<std::uint32_t>(Plain.size());
    return EncryptBytes(Plain.data(), length);
}

TDecryptStatus TUniEncryptor::Decrypt(const std::vector<std::uint8_t>& Stored,
                                      std::vector<std::uint8_t>& Plain) {
    // A value that begins with KEY_GUID is taken as raw bytes. The size test must come first,
    // because std::equal reads KEY_GUID_LEN bytes from Stored.
    const bool raw =
        Stored.size() >= KEY_GUID_LEN && std::equal(KEY_GUID, KEY_GUID + KEY_GUID_LEN, Stored.begin());
    // There is no column type here, so one is picked from the bytes. dtVarBytes reaches the
    // default branch of DecryptField and becomes kBytes.
    return DecryptField(raw ? dtVarBytes : LooksUtf16(Stored) ? dtWideMemo : dtMemo, Stored, Plain);
}

// Works on a padded copy, so Stored keeps its bytes. Plain receives either the decrypted bytes or,
// for a value that was not encrypted, the stored ones; the returned status tells which.
TDecryptStatus TUniEncryptor::DecryptField(TDataType DataType, const std::vector<std::uint8_t>& Stored,
                                           std::vector<std::uint8_t>& Plain) {
    std::uint16_t type = kBytes;
    switch (DataType) {
    case dtString:
    case dtExtString:
        type = kMemo;
        break;
    case dtWideString:
    case dtExtWideString:
        type = kWideMemo;
        break;
    case dtMemo:
    case dtWideMemo:
        // Both memo types are settled by the content, not by the declared width, unlike the string
        // types above.
        type = LooksUtf16(Stored) ? kWideMemo : kMemo;
        break;
    case dtBlob:
        type = kBlob;
        break;
    default:
        type = kBytes;
    }
    std::vector<std::uint8_t> buf = Stored;
    buf.push_back(0); // room for a terminator, never part of the value
    buf.push_back(0);
    // Counted in two-byte units for kWideMemo and in bytes otherwise: 64 stored bytes are passed
    // as 32 or as 64. The two added zeros are left out.
    std::uint32_t length = static_cast<std::uint32_t>(type == kWideMemo ? Stored.size() / 2 : Stored.size());
    TCRDecryptedDataType status = ddtNonEncrypted;
    if (type == kBlob) {
        std::vector<TEncryptedPiece> pieces{{buf.data(), static_cast<std::uint32_t>(Stored.size())}};
        TCREncryptor::Decrypt(&pieces, kBlob, length, status);
    } else {
        TCREncryptor::Decrypt(buf.data(), type, length, status);
    }
    if (status == ddtNonEncrypted) {
        Plain = Stored;
        return status;
    }
    Plain.assign(buf.begin(), buf.begin() + length);
    return status;
}

// ------------------------------------------------------------ TDAEncryption

void TDAEncryption::SetEncryptor(TUniEncryptor* Value) {
    if (Value == FEncryptor) return;
    // The old encryptor is released and the dataset closed before the pointer changes, so no rows
    // stay open across the switch. Without a record set, only FEncryptor keeps the choice.
    if (FEncryptor) FOwner->RemoveFreeNotification(FEncryptor);
    FOwner->Close();
    FEncryptor = Value;
    if (FEncryptor) FOwner->FreeNotification(FEncryptor);
    if (TCRRecordSet* rs = FOwner->IRecordSet()) rs->SetEncryptor(FEncryptor);
}

void TDAEncryption::SetFields(const std::string& Value) {
    if (Value == FFields) return;
    FOwner->CheckInactive();
    FFields = Value;
    if (TCRRecordSet* rs = FOwner->IRecordSet())
        rs->SetProp(prEncryptedFields, Variant(std::string_view(FFields)));
}

bool TDAEncryption::IsFieldEncrypted(TFieldDesc* Desc) {
    TCRRecordSet* rs = FOwner->IRecordSet();
    if (!rs || !Desc || !FOwner->Active()) return false;
    TRecordBuffer buffer = FOwner->ActiveBuffer();
    if (!buffer) return false;
    return rs->GetEncrypted(*Desc, buffer);
}

bool TDAEncryption::IsFieldEncrypted(const std::string& FieldName) {
    TCRRecordSet* rs = FOwner->IRecordSet();
    return rs && IsFieldEncrypted(rs->FindField(FieldName));
}

bool TDAEncryption::IsFieldEncrypted(int FieldNo) {
    TCRRecordSet* rs = FOwner->IRecordSet();
    // Field numbers start at 1: number 1 is Fields()[0], while 0 and Count() + 1 give false.
    if (!rs || FieldNo < 1 || FieldNo > rs->Fields().Count()) return false;
    return IsFieldEncrypted(rs->Fields()[FieldNo - 1]);
}

void TDAEncryption::AssignTo(TDAEncryption& Dest) const {
    // The encryptor goes first: a different one closes Dest, which SetFields needs. With the same
    // encryptor nothing is closed, so changing the list of an open Dest fails.
    Dest.SetEncryptor(FEncryptor);
    Dest.SetFields(FFields);
}

void TDAEncryption::AssignTo(TPersistent* Dest) const {
    if (auto* encryption = dynamic_cast<TDAEncryption*>(Dest)) {
        AssignTo(*encryption);
    } else {
        TPersistent::AssignTo(Dest);
    }
}

void TDAEncryption::EncryptDataSet(bool AutoCommitExplicitTransaction) {
    TCustomDADataSet& ds = *FOwner;
    ds.CheckActive();
    // These checks precede the first change, so a refused call leaves options, controls and
    // transaction as they were.
    if (ds.State() != dsBrowse) DatabaseErrorFmt(dacons::SDataSetNotInState, {"dsBrowse"}, &ds);
    if (ds.UpdatesPending()) DatabaseError(dacons::SDataSetHasPendingUpdates, &ds);
    if (!FEncryptor) DatabaseError(dacons::SEncryptorNotDefined, &ds);
    if (Trim(FFields).empty()) DatabaseError(dacons::SEncryptedFieldsNotDefined, &ds);

    TBookmark bookmark = ds.GetBookmark();
    ds.DisableControls();
    const bool allFields = ds.Options().UpdateAllFields();
    ds.Options().SetUpdateAllFields(true);
    TDATransaction* transaction = ds.UsedUpdateTransaction();
    // Has to be read before StartTransaction below; afterwards a transaction started here would
    // look like the caller's.
    const bool startedHere = transaction && !transaction->GetActive();
    TCustomDAConnection* connection = transaction ? transaction->UsedConnection() : nullptr;
    const bool retaining = connection && connection->IsMultipleTransactionsSupported();
    // Restores what this routine changed, on success and failure alike.
    const auto restore = [&] {
        ds.Options().SetUpdateAllFields(allFields);
        if (!bookmark.empty()) ds.GotoBookmark(bookmark);
        ds.EnableControls();
    };
    {
        platform::ScopeFail undo([&] {
            // The first failure is the one reported; a failing rollback would
            // only hide it, so its own error is dropped.
            RunAfterFirstError([&] {
                // Pending cached changes are dropped before the rollback. The rollback also covers
                // a transaction the caller had started, in its retaining form where the connection
                // supports multiple transactions.
                if (ds.CachedUpdates()) ds.CancelUpdates();
                if (transaction && transaction->GetActive()) {
                    if (retaining && !startedHere)
                        transaction->DoRollbackRetaining();
                    else
                        transaction->Rollback();
                }
            });
            restore();
        });
        if (startedHere) transaction->StartTransaction();
        ds.First();
        while (!ds.Eof()) {
            ds.Edit();
            for (int i = 0; i < ds.Fields().Count(); ++i) {
                TField* f = ds.Fields()[i];
                // Each value is assigned to itself, so that Post has a row to write although no
                // plain value changes; UpdateAllFields is on for the same purpose.
                if (f->CanModify()) f->SetAsVariant(f->AsVariant());
            }
            ds.Post();
            ds.Next();
        }
        if (ds.CachedUpdates()) ds.ApplyUpdates();
        // A caller's transaction stays open unless AutoCommitExplicitTransaction is set; one
        // started here is committed either way.
        if (transaction && (startedHere || AutoCommitExplicitTransaction)) {
            if (retaining && !startedHere)
                transaction->DoCommitRetaining();
            else
                transaction->Commit();
        }
        // Comes after the commit, so that a failing commit still finds the cached changes for
        // CancelUpdates to drop.
        if (ds.CachedUpdates()) ds.CommitUpdates();
    }
    restore();
}
