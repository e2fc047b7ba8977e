// Values that live on the server: a large object (binary content stored
// under an OID and reached through the server's large-object functions
// inside a transaction) and a reference cursor (the name of a server cursor
// a function opened and returned).
#pragma once

#include "data/postgresql/PgClassesUni.h"
#include "data/storage/MemBlob.h"

#include <cstdint>
#include <string>

class TPgSQLProtocol;

// Open modes of the server's large-object functions.
inline constexpr int PgLargeObjectWrite = 0x20000;
inline constexpr int PgLargeObjectReadWrite = 0x60000;

// Seek origins of Seek.
enum TPgSeekOrigin : int { soPgBeginning = 0, soPgCurrent = 1, soPgEnd = 2 };

// A large object as a blob. Cached (the default), Read and Write work on the
// pieces in memory and WriteBlob sends them to the server; not cached, they
// go to the server at once. Every server call needs the connection connected
// and inside a transaction. Used by one thread at a time.
class TPgSQLLargeObject : public TCompressedBlob {
public:
    explicit TPgSQLLargeObject(TPgSQLConnection* Connection);

    virtual TPgSQLConnection* GetConnection() const { return FConnection; }
    void SetConnection(TPgSQLConnection* Value) { FConnection = Value; }

    std::int32_t OID() const { return FOID; }
    void SetOID(std::int32_t Value);
    std::int32_t OldOID() const { return FOldOID; }
    // The OID counts as unchanged from here on.
    void ResetOldOID() { FOldOID = FOID; }
    bool Cached() const { return FCached; }
    void SetCached(bool Value) { FCached = Value; }
    bool IsOpened() const { return FIsOpened; }
    bool IsRead() const { return FIsRead; }

    bool IsCreated() const { return FOID != 0; }
    void CreateObject();
    void OpenObject();
    // Ends with the object closed, whatever the server said.
    void CloseObject();
    void UnlinkObject();

    // The whole content from the server into memory. A shared piece (of at
    // least the piece size) is used for reading; it goes to the blob only
    // when the content fills at least half of it, and then the caller's
    // pointer becomes nullptr.
    void ReadBlob();
    void ReadBlob(PPieceHeader& SharedPiece);
    // The content in memory to the server (cached objects only); the server
    // object ends where the content ends.
    void WriteBlob();

    std::uint32_t Read(std::uint32_t Position, std::uint32_t Count, void* Dest) override;
    void Write(std::uint32_t Position, std::uint32_t Count, const void* Source) override;
    std::uint32_t GetSize() const override;
    void SetSize(std::uint32_t Value) override;
    void Truncate(std::uint32_t NewSize) override;
    void Clear() override;
    void Commit() override;
    void Cancel() override;
    TBlob* CreateClone() const override;
    void FreeBlob() override;
    void Disconnect() override;
    // The descriptor's position after the move.
    int Seek(int Offset, TPgSeekOrigin Origin);

    const char* ClassName() const override { return "TPgSQLLargeObject"; }

protected:
    ~TPgSQLLargeObject() override;

    TPgSQLProtocol* GetProtocol() const;
    void CheckConnection() const;
    void CheckCreated();
    void CheckOpened();

    TPgSQLConnection* FConnection;
    std::int32_t FOID = 0;
    std::int32_t FOldOID = 0;
    int FObjHandle = 0;
    bool FIsOpened = false;
    bool FIsRead = false;
    std::uint32_t FPosition = 0;
    bool FCached = true;
};

// The value of a refcursor: the name of a server cursor; fetchable once it
// has a name.
class TPgRefCursor : public TPgCursor {
public:
    TPgRefCursor() = default;
    // Source must be a reference cursor.
    void Assign(TPgCursor* Source);
    void Assign(TPgSQLConnection* Connection, const std::string& CursorName);
    bool CanFetch() override { return !FCursorName.empty(); }
    const std::string& CursorName() const { return FCursorName; }
    TPgSQLConnection* Connection() const { return FConnection; }
    const char* ClassName() const override { return "TPgRefCursor"; }

protected:
    ~TPgRefCursor() override = default;

    TPgSQLConnection* FConnection = nullptr;
    std::string FCursorName;
};
