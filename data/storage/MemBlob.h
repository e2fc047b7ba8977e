// Shared values of the record store: the reference-counted base object and the
// blob family (piece lists, rollback copies for cached updates, compression).
#pragma once

#include "data/storage/MemDataTypes.h"
#include "framework/RefCounted.h"
#include "framework/Variant.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TStream;

// Reference-counted base of values that record buffers only point to (blobs,
// structured values, provider value objects). Created with one reference; the
// holder that drops the last one destroys it. The count is plain: a record
// store and its values are used by one thread at a time. A variant carries
// such an object as varUnknown (ToVariant / FromVariant).
class TSharedObject : public framework::RefCounted {
public:
    TSharedObject() { AddRef(); }

    // Drops one reference; destroys the object with the last.
    void Free();
    void Release() { Free(); }
    static void Free(TSharedObject* obj) {
        if (obj) obj->Free();
    }
    // Raises "Invalid SharedObject" once the object is dead.
    void CheckValid() const;
    // The handle a record buffer stores: the object's own address.
    void* GetGCHandle() { return this; }
    static TSharedObject* FromHandle(void* handle) { return static_cast<TSharedObject*>(handle); }
    // A variant holding the object (the variant counts itself in).
    Variant ToVariant();
    // Empty or Null: nullptr; an object that is no shared object raises
    // "Invalid SharedObject"; no reference is added.
    static TSharedObject* FromVariant(const Variant& value);

    virtual void Disconnect() {}
    virtual const char* ClassName() const { return "TSharedObject"; }

protected:
    ~TSharedObject() override = default;
};

// The value of a dtVariant field: the record buffer holds this object's
// handle; converters assign Value, never replace the object.
class TVariantObject : public TSharedObject {
public:
    Variant Value;
    const char* ClassName() const override { return "TVariantObject"; }

protected:
    ~TVariantObject() override = default;
};

// Memory for the blob values of fetched rows. Every fetched memo or blob
// would otherwise cost three heap blocks (the blob, its data object and one
// piece) made per row and freed one by one at close; while a Use of a store
// lives, those three come from the store's current block instead, one after
// the other. A block is freed when the store has moved on and the last
// value carved from it is gone, so a value kept longer than its rows (a
// clone, a variant, an edited record) stays valid. A value edited later
// leaves the block piece by piece: its grown or new pieces are heap pieces.
// Carved by one thread at a time, like the record store it serves; a value
// may go back to its block from any thread.
class TBlobStore {
public:
    TBlobStore() = default;
    TBlobStore(const TBlobStore&) = delete;
    TBlobStore& operator=(const TBlobStore&) = delete;
    ~TBlobStore() { Reset(); }

    // Lets go of the current block; values carved from it keep it alive.
    void Reset();

    // While it lives, blob objects, their data objects and pieces made on
    // this thread come from the store.
    class Use {
    public:
        explicit Use(TBlobStore& store);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        TBlobStore* FSaved;
    };

    // Memory for an object of the given size: from the store in use, else
    // from the heap. Both kinds go back through Give.
    static void* Take(std::size_t bytes);
    // Memory for a piece from the store in use; nullptr when none is in use
    // or the piece is too large to share a block.
    static void* TakeStored(std::size_t bytes);
    static void Give(void* memory) noexcept;

private:
    struct Block;
    void* Carve(std::size_t bytes);
    Block* FBlock = nullptr;
};

// One piece of blob data; its bytes follow the header directly.
struct TPieceHeader {
    void* Blob;        // owning TCRBlobData while listed, else nullptr
    std::int32_t Size; // capacity of the data area
    std::int32_t Used; // bytes in use
    TPieceHeader* Prev;
    TPieceHeader* Next;
    std::uint16_t Test; // PieceStored for a piece carved from a TBlobStore
};
constexpr std::uint16_t PieceStored = 0x5354;
using PPieceHeader = TPieceHeader*;

// Address of a piece's first data byte (nullptr for nullptr).
inline std::uint8_t* PieceData(TPieceHeader* piece) {
    return piece ? reinterpret_cast<std::uint8_t*>(piece) + sizeof(TPieceHeader) : nullptr;
}

// A piece with its header fills 64 KiB; large writes use up to 17 of those.
constexpr int DefaultPieceSize = 65536 - int(sizeof(TPieceHeader));
constexpr int DefaultLargePieceSize = 17 * 65536 - int(sizeof(TPieceHeader));

// The bytes of a blob as a doubly linked list of pieces.
class TCRBlobData : public TSharedObject {
public:
    TCRBlobData() = default;
    static void* operator new(std::size_t bytes) { return TBlobStore::Take(bytes); }
    static void operator delete(void* memory) noexcept { TBlobStore::Give(memory); }

    std::uint32_t GetDataSize() const;
    virtual std::uint32_t GetSize() const { return GetDataSize(); }
    virtual void SetSize(std::uint32_t value);
    virtual void Clear();
    virtual void Truncate(std::uint32_t newSize);
    virtual std::uint32_t Read(std::uint32_t position, std::uint32_t count, void* dest);
    virtual void Write(std::uint32_t position, std::uint32_t count, const void* source);

    bool IsEmpty() const { return !FFirstPiece || FFirstPiece->Used == 0; }
    bool IsNull() const { return FIsNull && IsEmpty(); }
    TPieceHeader* FirstPiece() const { return FFirstPiece; }
    int PieceCount() const;

    void Compress();
    void Defrag(int minPieceSize = 0);
    // Hands the current pieces to dest; this object continues in one copy.
    void CopyTo(TCRBlobData& dest);

    void AddCRString();
    void RemoveCRString();
    void AddCRUnicode();
    void RemoveCRUnicode();

    std::uint32_t TranslatePositionToAnsi(std::uint32_t position) const;
    std::uint32_t TranslatePositionToUni(std::uint32_t position) const;
    std::uint32_t GetSizeAnsi() const;
    std::uint32_t GetSizeUni() const;

    static void AllocPiece(TPieceHeader*& piece, int size);
    void ReallocPiece(TPieceHeader*& piece, int size);
    void FreePiece(TPieceHeader* piece);
    void AppendPiece(TPieceHeader* piece);
    void DeletePiece(TPieceHeader* piece);
    void CompressPiece(TPieceHeader*& piece);

    int FPieceSize = DefaultPieceSize;
    int FLargePieceSize = DefaultLargePieceSize;
    bool FIsNull = true;

    const char* ClassName() const override { return "TCRBlobData"; }

protected:
    ~TCRBlobData() override;
    void ConvertLineEnds(bool add, bool unicode);

    TPieceHeader* FFirstPiece = nullptr;
};

// Blob data that may hold its bytes zlib-compressed behind a 20-byte header.
class TCompressedBlobData : public TCRBlobData {
public:
    bool IsCompressed() const;
    // Returns whether anything was done.
    bool SetCompressed(bool value);
    std::uint32_t UnCompressedSize() const;
    std::uint32_t GetCompressedSize() const;

    std::uint32_t GetSize() const override;
    void SetSize(std::uint32_t value) override;
    void Truncate(std::uint32_t newSize) override;
    std::uint32_t Read(std::uint32_t position, std::uint32_t count, void* dest) override;
    void Write(std::uint32_t position, std::uint32_t count, const void* source) override;

    const char* ClassName() const override { return "TCompressedBlobData"; }

private:
    bool CompressFrom(const void* source, std::uint32_t count);
    void UncompressTo(void* dest, std::uint32_t& destLen);
    void DecompressInPlace();
};

// Identifier of compressed blob data, in its standard binary layout.
extern const std::uint8_t CCompressBlobHeaderGuid[16];
constexpr int CCompressBlobHeaderGuidSize = 16;
constexpr int CCompressBlobHeaderSize = 20;

constexpr std::uint8_t btSign = 221;

// A blob, memo or wide-memo value.
class TBlob : public TSharedObject {
public:
    explicit TBlob(bool isUnicode = false);
    static void* operator new(std::size_t bytes) { return TBlobStore::Take(bytes); }
    static void operator delete(void* memory) noexcept { TBlobStore::Give(memory); }

    void CheckValid() const;
    virtual void CheckValue() {}
    virtual TBlob* CreateClone() const;
    virtual TCRBlobData* CreateBlobData() const;
    // A new blob sharing (not copying) the rollback or current data.
    TBlob* Clone(bool fromRollback = false, bool cloneData = true) const;
    void SetData(TCRBlobData* value);
    TCRBlobData* GetData() const { return FData; }

    virtual std::uint32_t Read(std::uint32_t position, std::uint32_t count, void* dest);
    virtual void Write(std::uint32_t position, std::uint32_t count, const void* source);
    virtual void Clear();
    virtual void Truncate(std::uint32_t newSize);
    bool IsEmpty();
    bool IsNull();
    virtual std::uint32_t GetSize() const;
    virtual void SetSize(std::uint32_t value);
    std::uint32_t Size() const { return GetSize(); }

    bool IsUnicode() const { return FIsUnicode; }
    virtual void SetIsUnicode(bool value);

    std::string AsAnsiString();
    void SetAsAnsiString(const std::string& value);
    std::u16string AsWideString();
    void SetAsWideString(const std::u16string& value);
    // AsString goes through the wide form.
    std::string AsString() { return AsAnsiString(); }
    void SetAsString(const std::string& value) { SetAsAnsiString(value); }
    std::vector<std::uint8_t> AsBytes();
    void SetAsBytes(const std::vector<std::uint8_t>& value);

    TPieceHeader* FirstPiece() const { return FData->FirstPiece(); }
    void AllocPiece(TPieceHeader*& piece, int size) const { TCRBlobData::AllocPiece(piece, size); }
    void AppendPiece(TPieceHeader* piece) { FData->AppendPiece(piece); }
    void FreePiece(TPieceHeader* piece) { FData->FreePiece(piece); }
    void DeletePiece(TPieceHeader* piece) { FData->DeletePiece(piece); }
    void CompressPiece(TPieceHeader*& piece) { FData->CompressPiece(piece); }
    void ReallocPiece(TPieceHeader*& piece, int size) { FData->ReallocPiece(piece, size); }
    void Compress() { FData->Compress(); }
    virtual void Defrag(int minPieceSize = 0) { FData->Defrag(minPieceSize); }
    void AddCR();
    void RemoveCR();
    std::uint32_t TranslatePositionToAnsi(std::uint32_t p) const;
    std::uint32_t TranslatePositionToUni(std::uint32_t p) const;
    virtual std::uint32_t GetSizeAnsi() const;
    virtual std::uint32_t GetSizeUni() const;

    int PieceSize() const { return FData->FPieceSize; }
    void SetPieceSize(int v) { FData->FPieceSize = v; }
    int LargePieceSize() const { return std::max(FData->FPieceSize, FData->FLargePieceSize); }
    void SetLargePieceSize(int v) { FData->FLargePieceSize = v; }

    // Whole content from or to a stream, in chunks of PieceSize bytes.
    virtual void LoadFromStream(TStream& stream);
    virtual void SaveToStream(TStream& stream);
    // Opens the file for reading, denying others write access / creates it.
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);
    void Assign(TBlob& source);

    // Cached-update support.
    void EnableRollback() { FNeedRollback = true; }
    bool RollbackEnabled() const { return FNeedRollback; }
    void CheckCached() const;
    virtual void SaveToRollback();
    virtual void Commit();
    virtual void Cancel();
    bool CanRollback() const { return FRollback != nullptr; }
    bool UseRollback() const { return FStoredData != nullptr; }
    void SetUseRollback(bool value);
    virtual void FreeBlob() {}

    std::uint8_t Test = btSign;
    const char* ClassName() const override { return "TBlob"; }

protected:
    // For a derived class with a data class of its own: no data object is
    // made here, the derived constructor makes its own with InitData (a
    // blob of every fetched row would otherwise make and drop one).
    struct DataMadeByDerived {};
    TBlob(bool isUnicode, DataMadeByDerived);
    ~TBlob() override;
    void RollbackBeforeChange();
    // Creates the data object; derived constructors call it again to swap in
    // their own data class.
    void InitData();

    TCRBlobData* FData = nullptr;
    bool FIsUnicode;
    bool FNeedRollback = false;
    TCRBlobData* FRollback = nullptr;
    TCRBlobData* FStoredData = nullptr;
};

// The blob the record store creates for every blob, memo and wide-memo field.
class TCompressedBlob : public TBlob {
public:
    explicit TCompressedBlob(bool isUnicode = false);
    TCRBlobData* CreateBlobData() const override;
    bool Compressed() const;
    void SetCompressed(bool value);
    std::uint32_t CompressedSize() const;
    const char* ClassName() const override { return "TCompressedBlob"; }

protected:
    ~TCompressedBlob() override = default;
};
