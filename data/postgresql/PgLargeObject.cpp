// Large objects and reference cursors: each server call of a large object is
// one exchange through the connection's protocol object, made inside the
// protocol's lock.
#include "data/postgresql/PgLargeObject.h"

#include "data/access/AccessAssert.h"
#include "data/postgresql/PgSQLProtocolUni.h"
#include "data/postgresql/detail/PgProviderTexts.h"
#include "platform/Exception.h"
#include "platform/ScopeExit.h"

#include <algorithm>
#include <cstring>

namespace txt = postgresql_detail::pgprov;

namespace {

inline constexpr const char* UnitPgObjects = "PgObjects";

} // namespace

// ---- TPgSQLLargeObject ------------------------------------------------------------------

TPgSQLLargeObject::TPgSQLLargeObject(TPgSQLConnection* Connection) : FConnection(Connection) {}

// CloseObject swallows what the server call throws, so destroying an object whose connection is
// already gone raises nothing.
TPgSQLLargeObject::~TPgSQLLargeObject() {
    CloseObject();
}

// Stricter than GetConnection: a missing connection and a connection without a protocol object
// raise the same error, so callers may use the result without a null test.
TPgSQLProtocol* TPgSQLLargeObject::GetProtocol() const {
    TPgSQLConnection* c = GetConnection();
    TPgSQLProtocol* p = c ? c->GetProtocol() : nullptr;
    if (!p) throw Exception(txt::ConnectionClosed);
    return p;
}

// The order matters: the pointer is tested before it is used, and the transaction last, because a
// large-object descriptor is valid only within one.
void TPgSQLLargeObject::CheckConnection() const {
    TPgSQLConnection* c = GetConnection();
    if (!c) throw Exception(txt::ConnectionNotDefined);
    if (!c->GetConnected()) throw Exception(txt::ConnectionNotConnected);
    if (!c->GetInTransaction()) throw Exception(txt::LargeObjectNeedsTransaction);
}

// OID 0 stands for "no object yet". CreateObject also opens what it creates, so a CheckOpened that
// follows finds nothing to do.
void TPgSQLLargeObject::CheckCreated() {
    if (FOID == 0) CreateObject();
}

void TPgSQLLargeObject::CheckOpened() {
    if (!FIsOpened) OpenObject();
}

// Setting the same OID again keeps the open descriptor. Otherwise the descriptor is closed first,
// since it belongs to the old object. Going from 0 to 500 and then to 700 leaves FOldOID at 500,
// the previous value.
void TPgSQLLargeObject::SetOID(std::int32_t Value) {
    if (Value == FOID) return;
    CloseObject();
    FOldOID = FOID;
    FOID = Value;
}

void TPgSQLLargeObject::CreateObject() {
    CheckConnection();
    CloseObject();
    TPgSQLProtocol* p = GetProtocol();
    std::uint32_t oid;
    {
        TPgSQLProtocolLock lock(p);
        // Passing 0 lets the server choose a free OID. The inner block releases the lock before
        // SetOID and OpenObject, which makes its own exchange.
        oid = p->lo_create(0);
    }
    // OIDs are unsigned on the server but kept signed here: 3000000000 is stored as -1294967296,
    // and the cast back at each call restores it. Test for "none" with FOID == 0, not with a sign.
    SetOID(static_cast<std::int32_t>(oid));
    OpenObject();
}

void TPgSQLLargeObject::OpenObject() {
    CheckConnection();
    CloseObject();
    TPgSQLProtocol* p = GetProtocol();
    TPgSQLProtocolLock lock(p);
    // If lo_open throws, FIsOpened is still false from CloseObject, so a stale handle is not taken
    // for an open one.
    FObjHandle = p->lo_open(static_cast<std::uint32_t>(FOID), PgLargeObjectReadWrite);
    FIsOpened = true;
    FPosition = 0;
}

void TPgSQLLargeObject::CloseObject() {
    if (FIsOpened) {
        try {
            TPgSQLProtocol* p = GetProtocol();
            TPgSQLProtocolLock lock(p);
            p->lo_close(FObjHandle);
        } catch (...) {
            // The descriptor ends with the transaction anyway.
        }
    }
    // Reset even when the close failed. FObjHandle keeps its old number and means something only
    // while FIsOpened is true.
    FIsOpened = false;
    FPosition = 0;
}

void TPgSQLLargeObject::UnlinkObject() {
    CheckConnection();
    CloseObject();
    ACCESS_ASSERT(FOID != 0, txt::AssertionFailure, UnitPgObjects);
    TPgSQLProtocol* p = GetProtocol();
    {
        TPgSQLProtocolLock lock(p);
        p->lo_unlink(static_cast<std::uint32_t>(FOID));
    }
    // Cleared after the server has agreed, so a failed unlink keeps the OID. The field is set
    // directly instead of through SetOID, which leaves FOldOID as it was.
    FOID = 0;
}

int TPgSQLLargeObject::Seek(int Offset, TPgSeekOrigin Origin) {
    CheckConnection();
    CheckOpened();
    TPgSQLProtocol* p = GetProtocol();
    TPgSQLProtocolLock lock(p);
    FPosition = static_cast<std::uint32_t>(p->lo_lseek(FObjHandle, Offset, Origin));
    return static_cast<int>(FPosition);
}

std::uint32_t TPgSQLLargeObject::Read(std::uint32_t Position, std::uint32_t Count, void* Dest) {
    if (FCached) return TCompressedBlob::Read(Position, Count, Dest);
    CheckConnection();
    CheckOpened();
    // FPosition mirrors the server's descriptor, so consecutive reads need no extra exchange for a
    // seek. Code that moves the descriptor must update FPosition too.
    if (Position != FPosition) Seek(static_cast<int>(Position), soPgBeginning);
    TPgSQLProtocol* p = GetProtocol();
    int n;
    {
        TPgSQLProtocolLock lock(p);
        n = p->lo_read(FObjHandle, Dest, static_cast<int>(Count));
    }
    FPosition += static_cast<std::uint32_t>(n);
    return static_cast<std::uint32_t>(n);
}

void TPgSQLLargeObject::Write(std::uint32_t Position, std::uint32_t Count, const void* Source) {
    if (FCached) {
        TCompressedBlob::Write(Position, Count, Source);
        return;
    }
    CheckConnection();
    // Creation comes before opening: the first uncached write to an object with OID 0 makes it on
    // the server.
    CheckCreated();
    CheckOpened();
    if (Position != FPosition) Seek(static_cast<int>(Position), soPgBeginning);
    TPgSQLProtocol* p = GetProtocol();
    int n;
    {
        TPgSQLProtocolLock lock(p);
        n = p->lo_write(FObjHandle, Source, static_cast<int>(Count));
    }
    FPosition += static_cast<std::uint32_t>(n);
}

void TPgSQLLargeObject::ReadBlob() {
    PPieceHeader none = nullptr;
    ReadBlob(none);
}

void TPgSQLLargeObject::ReadBlob(PPieceHeader& SharedPiece) {
    const int pieceSize = PieceSize();
    // Each lo_read asks for pieceSize bytes, so a smaller shared piece would be overrun.
    ACCESS_ASSERT(!SharedPiece || SharedPiece->Size >= pieceSize, txt::AssertionFailure, UnitPgObjects);
    TPieceHeader* piece = nullptr;
    bool shared = false;
    {
        // On an exception a piece owned here is freed, while one still owned by the caller is not.
        // FIsRead is set on this path too, so GetSize does not start the load again.
        platform::ScopeFail undo([&] {
            if (piece && !shared) FreePiece(piece);
            FIsRead = true;
            CloseObject();
        });
        CheckConnection();
        CheckOpened();
        // FData is cleared directly: this class's own Clear would also truncate the server object
        // to 0 bytes just before it is read.
        FData->Clear();
        Seek(0, soPgBeginning);
        TPgSQLProtocol* p = GetProtocol();
        shared = SharedPiece != nullptr;
        if (shared)
            piece = SharedPiece;
        else
            AllocPiece(piece, pieceSize);
        for (;;) {
            int n;
            {
                TPgSQLProtocolLock lock(p);
                n = p->lo_read(FObjHandle, PieceData(piece), pieceSize);
            }
            piece->Used = n;
            FPosition += static_cast<std::uint32_t>(n);
            if (n == 0) {
                if (!shared) FreePiece(piece);
                piece = nullptr;
                break;
            }
            if (shared) {
                // With a piece Size of 1000, a first read of 499 bytes is copied and one of 500
                // hands the shared piece over.
                if (n < piece->Size / 2) {
                    // Short content: copied into a piece of its own size,
                    // the shared piece stays with the caller.
                    TPieceHeader* copy;
                    AllocPiece(copy, n);
                    std::memcpy(PieceData(copy), PieceData(piece), size_t(n));
                    copy->Used = n;
                    piece->Used = 0;
                    piece = copy;
                } else {
                    SharedPiece = nullptr;
                }
                // From here the piece belongs to this method, so the undo frees it if appending
                // fails. Later pieces are allocated here as well.
                shared = false;
            } else if (n < piece->Size / 2) {
                CompressPiece(piece);
            }
            AppendPiece(piece);
            piece = nullptr;
            // A short read ends the content. With a piece size of 1000, 2500 bytes take reads of
            // 1000, 1000 and 500; 2000 bytes need a third read, which returns 0.
            if (n < pieceSize) break;
            AllocPiece(piece, pieceSize);
        }
    }
    FIsRead = true;
    CloseObject();
}

void TPgSQLLargeObject::WriteBlob() {
    ACCESS_ASSERT(FCached, txt::AssertionFailure, UnitPgObjects);
    // Declared before the lock taken for the truncation, so it runs after that lock is released.
    platform::ScopeExit cleanup([&] { CloseObject(); });
    CheckConnection();
    CheckCreated();
    CheckOpened();
    Seek(0, soPgBeginning);
    TPgSQLProtocol* p = GetProtocol();
    const int pieceSize = PieceSize();
    // The pieces hold plain bytes here: compressed content is written
    // as it reads.
    const bool compressed = Compressed();
    if (compressed) SetCompressed(false);
    for (TPieceHeader* piece = FirstPiece(); piece; piece = piece->Next) {
        int offset = 0;
        while (offset < piece->Used) {
            // The server may take less than it was offered, so the offset moves by the accepted
            // count. A piece of 2500 bytes with a piece size of 1000 goes out as 1000, 1000 and
            // 500 when each call is taken whole.
            const int count = std::min(pieceSize, piece->Used - offset);
            int n;
            {
                TPgSQLProtocolLock lock(p);
                n = p->lo_write(FObjHandle, PieceData(piece) + offset, count);
            }
            // A count of 0 would leave the offset unchanged and the loop endless.
            if (n <= 0) throw Exception(txt::LargeObjectWriteFailed);
            FPosition += static_cast<std::uint32_t>(n);
            offset += n;
        }
    }
    // Content shorter than what the server held must not keep the old
    // tail: the object ends where the content ends.
    TPgSQLProtocolLock lock(p);
    // Writing began at 0, so FPosition is now the total number of bytes sent.
    p->lo_truncate(FObjHandle, static_cast<int>(FPosition));
}

std::uint32_t TPgSQLLargeObject::GetSize() const {
    // Reading the size may load the content; the object changes, its value
    // does not.
    auto* self = const_cast<TPgSQLLargeObject*>(this);
    if (FOID != 0 && !FIsRead) self->ReadBlob();
    if (FCached) return TCompressedBlob::GetSize();
    // Uncached, the size is the position of the end. This moves FPosition, and the next Read or
    // Write elsewhere seeks back.
    if (FOID != 0) return static_cast<std::uint32_t>(self->Seek(0, soPgEnd));
    return 0;
}

void TPgSQLLargeObject::SetSize(std::uint32_t Value) {
    TCompressedBlob::SetSize(Value);
    if (FOID != 0) Truncate(Value);
}

void TPgSQLLargeObject::Truncate(std::uint32_t NewSize) {
    TCompressedBlob::Truncate(NewSize);
    TPgSQLConnection* c = GetConnection();
    // Without an OID or a connection the change stays in memory. Otherwise it reaches the server
    // at once, even for a cached object.
    if (FOID == 0 || !c) return;
    TPgSQLProtocol* p = GetProtocol();
    TPgSQLProtocolLock lock(p);
    const int handle = p->lo_open(static_cast<std::uint32_t>(FOID), PgLargeObjectWrite);
    p->lo_truncate(handle, static_cast<int>(NewSize));
}

void TPgSQLLargeObject::Clear() {
    TCompressedBlob::Clear();
    Truncate(0);
}

void TPgSQLLargeObject::Commit() {
    TCompressedBlob::Commit();
    // The current OID becomes the one that later changes are compared with; no server call is made
    // for it.
    ResetOldOID();
}

void TPgSQLLargeObject::Cancel() {
    TCompressedBlob::Cancel();
    ResetOldOID();
}

TBlob* TPgSQLLargeObject::CreateClone() const {
    auto* clone = new TPgSQLLargeObject(FConnection);
    // The clone refers to the same server object but shares neither the pieces in memory nor the
    // open descriptor.
    clone->SetOID(FOID);
    clone->SetIsUnicode(IsUnicode());
    return clone;
}

void TPgSQLLargeObject::FreeBlob() {
    // Ends the descriptor alone; the server object and its OID remain.
    CloseObject();
}

void TPgSQLLargeObject::Disconnect() {
    FreeBlob();
}

// ---- TPgRefCursor -----------------------------------------------------------------------

void TPgRefCursor::Assign(TPgCursor* Source) {
    auto* source = dynamic_cast<TPgRefCursor*>(Source);
    // The cast gives null for a null Source as well as for another kind of cursor.
    ACCESS_ASSERT(source != nullptr, txt::AssertionFailure, UnitPgObjects);
    FCursorName = source->FCursorName;
    FConnection = source->FConnection;
}

void TPgRefCursor::Assign(TPgSQLConnection* Connection, const std::string& CursorName) {
    FConnection = Connection;
    FCursorName = CursorName;
}
