// Byte streams: the abstract stream with seeking and exact reads and writes,
// a stream in memory, a stream over a file and a stream over a string.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/Classes.h"

MT_DECLARE_EXCEPTION(EFCreateError, EStreamError);
// Raised where only a regular file may be read and the name holds
// something else: "Cannot open file \"name\". Not a regular file".
MT_DECLARE_EXCEPTION(EFNotRegularFile, EFOpenError);

// What a file stream opens: whatever the name leads to, or only a regular
// file, for a reader that goes by the file's size and must not hang (what
// a script names: a device has no size, endless zeros or a terminal's
// keys, and a FIFO blocks the open until a writer comes).
enum class TFileKind { Any, Regular };

// Seek origins. Both the old Word constants and the enumeration are accepted.
enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };
constexpr int soFromBeginning = 0;
constexpr int soFromCurrent = 1;
constexpr int soFromEnd = 2;

// File open modes, combined with |. fmCreate creates or empties the file and
// opens it for reading and writing. The share flags are accepted for
// callers written for systems with mandatory sharing; this platform does not
// enforce them.
constexpr unsigned fmCreate = 0xFF00;
constexpr unsigned fmOpenRead = 0x0000;
constexpr unsigned fmOpenWrite = 0x0001;
constexpr unsigned fmOpenReadWrite = 0x0002;
constexpr unsigned fmShareCompat = 0x0000;
constexpr unsigned fmShareExclusive = 0x0010;
constexpr unsigned fmShareDenyWrite = 0x0020;
constexpr unsigned fmShareDenyRead = 0x0030;
constexpr unsigned fmShareDenyNone = 0x0040;

// A sequence of bytes with a position. Read and Write move as many bytes as
// they can and say how many; ReadBuffer and WriteBuffer move exactly the
// count or raise EReadError "Stream read error" / EWriteError "Stream write
// error". A stream is used by one thread at a time.
class TStream : public TObject {
public:
    const char* ClassName() const noexcept override { return "TStream"; }

    virtual int64_t Read(void* Buffer, int64_t Count) = 0;
    virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
    // Moves the position; returns the new position. Positions past the end
    // are allowed (a later write fills the gap with zeros).
    virtual int64_t Seek(int64_t Offset, int Origin) = 0;

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t Value) { Seek(Value, soBeginning); }
    virtual int64_t Size();
    virtual void SetSize(int64_t NewSize) = 0;

    void ReadBuffer(void* Buffer, int64_t Count);
    void WriteBuffer(const void* Buffer, int64_t Count);
    // Copies Count bytes from Source's position; a Count of 0 or less copies
    // the whole of Source from its start. Returns the number copied.
    int64_t CopyFrom(TStream& Source, int64_t Count);

    // Everything from the position to the end, as bytes (the size asked of
    // the work check first, framework/Work.h).
    std::string ReadRemaining();
    void WriteString(const std::string& Bytes) {
        WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    }
};

// A stream held in memory; grows as it is written.
class TMemoryStream : public TStream {
public:
    const char* ClassName() const noexcept override { return "TMemoryStream"; }

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, int Origin) override;
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t NewSize) override;

    void* Memory() { return FData.data(); }
    const void* Memory() const { return FData.data(); }
    void Clear();
    // Replace the content by the whole of the stream or file (its size asked
    // of the work check first, framework/Work.h); the position goes back to 0.
    void LoadFromStream(TStream& Stream);
    void LoadFromFile(const std::string& FileName);
    // Write the whole content (whatever the position).
    void SaveToStream(TStream& Stream);
    void SaveToFile(const std::string& FileName);

protected:
    std::vector<unsigned char> FData;
    int64_t FPosition = 0;
};

// A memory stream over a byte string.
class TStringStream : public TMemoryStream {
public:
    explicit TStringStream(const std::string& AString = std::string());
    const char* ClassName() const noexcept override { return "TStringStream"; }
    std::string DataString() const;
};

// A stream over an open file. The constructor opens or creates the file and
// raises EFOpenError "Cannot open file \"name\". <reason>" or EFCreateError
// "Cannot create file \"name\". <reason>"; the destructor closes it. Read
// and write failures of the system raise EReadError/EWriteError with the
// system's reason. With TFileKind::Regular a name that holds something
// other than a regular file raises EFNotRegularFile, whatever the mode.
class TFileStream : public TStream {
public:
    TFileStream(const std::string& AFileName, unsigned Mode, TFileKind Kind = TFileKind::Any);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    const char* ClassName() const noexcept override { return "TFileStream"; }

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, int Origin) override;
    int64_t Size() override;
    void SetSize(int64_t NewSize) override;

    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName;
    int FHandle = -1;
};

namespace framework {
// The whole content of a file as bytes, read by its size (asked of the work
// check first); raises EFOpenError when it cannot be opened (and
// EFNotRegularFile, with TFileKind::Regular, for what is no regular file).
std::string ReadFileBytes(const std::string& fileName, TFileKind Kind = TFileKind::Any);
// Raises EFNotRegularFile when the name holds something that is neither a
// regular file nor a folder (a device, a FIFO, a socket); nothing at the
// name passes, for the open that follows to say so. For a host that hands
// a file name on to a reader it cannot tell to refuse those itself.
void RequireRegularFile(const std::string& fileName);
// Creates or replaces a file with the bytes; raises EFCreateError or
// EWriteError.
void WriteFileBytes(const std::string& fileName, const std::string& bytes);
} // namespace framework
