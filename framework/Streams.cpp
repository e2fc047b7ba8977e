// Byte streams over memory, strings and files.
#include "framework/Streams.h"

#include <algorithm>
#include <cstring>

#include "framework/Work.h"
#include "platform/Files.h"

namespace {

// Reads, writes and seeks over bytes in memory and in open files. The base class builds exact
// transfers, copying and reading to the end on the virtual Read, Write and Seek, and turns a short
// transfer into an exception. Memory streams keep a byte vector and a position that may lie past
// its end. File streams hand their calls to the platform layer and raise its read, write and
// truncate errors as exceptions. Growing a memory stream, loading one from another stream and
// reading to the end ask the work check before taking the memory.
const char kReadError[] = "Stream read error";
const char kWriteError[] = "Stream write error";

std::string SystemReason(int code) {
    return platform::files::ErrorText(code);
}

// A memory stream's bytes grown to NewSize (past their size) with zeros. A
// position set far past the end makes every byte up to it at once: the
// work's check (a script's budget) is asked for them first.
void Grow(std::vector<unsigned char>& Data, int64_t NewSize) {
    // NewSize must exceed the present size, as both callers test; otherwise the unsigned
    // difference would wrap to a huge request.
    framework::CheckWork(static_cast<size_t>(NewSize) - Data.size());
    Data.resize(static_cast<size_t>(NewSize));
}

[[noreturn]] void OpenFailed(const std::string& fileName, int error) {
    const std::string text = "Cannot open file \"" + fileName + "\". " + SystemReason(error);
    // EFNotRegularFile derives from EFOpenError, so a handler for the latter catches both.
    if (error == platform::files::kErrorNotRegular) throw EFNotRegularFile(text);
    throw EFOpenError(text);
}

} // namespace

// ---- TStream -----------------------------------------------------------------

int64_t TStream::Size() {
    // The size is found by seeking to the end, so the old position is kept and put back.
    const int64_t pos = Seek(0, soCurrent);
    const int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
    // A count of 0 skips Read, as an empty buffer's pointer may be null. Read is called once, with
    // no retry, so fewer bytes than asked count as an error even though the position may have
    // moved.
    if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError(kReadError);
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
    if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError(kWriteError);
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
    if (Count <= 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    // The buffer holds at most 1 MiB whatever the count: 2,500,000 bytes go as 1,048,576,
    // 1,048,576 and 402,848.
    constexpr int64_t kChunk = 1 << 20;
    std::vector<unsigned char> buffer(static_cast<size_t>(std::min(Count, kChunk)));
    int64_t left = Count;
    while (left > 0) {
        const int64_t n = std::min(left, kChunk);
        Source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return Count;
}

std::string TStream::ReadRemaining() {
    std::string out;
    const int64_t left = Size() - Position();
    if (left <= 0) return out;
    framework::CheckWork(static_cast<size_t>(left));
    out.resize(static_cast<size_t>(left));
    // Read may deliver fewer bytes than the size promised; the second resize cuts off the unused
    // tail.
    out.resize(static_cast<size_t>(Read(out.data(), left)));
    return out;
}

// ---- TMemoryStream -----------------------------------------------------------

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
    const auto size = static_cast<int64_t>(FData.size());
    // Seek can leave the position before the start or past the end; both read as 0 bytes, not as
    // an error.
    if (FPosition < 0 || Count <= 0 || FPosition >= size) return 0;
    const int64_t n = std::min(Count, size - FPosition);
    std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
    // A position so far out that no end can follow it takes no write.
    if (FPosition < 0 || Count <= 0 || Count > INT64_MAX - FPosition) return 0;
    const int64_t end = FPosition + Count;
    // Growing also fills a gap before the position: with 4 bytes held and the position at 10,
    // writing 2 makes 12 bytes, of which 4 to 9 are zero.
    if (end > static_cast<int64_t>(FData.size())) Grow(FData, end);
    std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition = end;
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, int Origin) {
    switch (Origin) {
    case soFromBeginning:
        FPosition = Offset;
        break;
    case soFromCurrent:
        FPosition += Offset;
        break;
    case soFromEnd:
        // Offset is added, so a negative one steps back from the end: size 10 and offset -3 give
        // 7.
        FPosition = static_cast<int64_t>(FData.size()) + Offset;
        break;
    default:
        break;
    }
    return FPosition;
}

void TMemoryStream::SetSize(int64_t NewSize) {
    if (NewSize < 0) NewSize = 0;
    if (NewSize > static_cast<int64_t>(FData.size()))
        Grow(FData, NewSize);
    else
        FData.resize(static_cast<size_t>(NewSize));
    // After a cut the position is pulled back to the new end; growing leaves it where it was.
    if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Clear() {
    FData.clear();
    // clear() keeps the capacity, so the memory is asked back separately.
    FData.shrink_to_fit();
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
    Stream.SetPosition(0);
    const int64_t n = Stream.Size();
    if (n > 0) framework::CheckWork(static_cast<size_t>(n));
    // The bytes are read into a separate buffer first: if the read raises, the old content and
    // position remain.
    std::vector<unsigned char> data(static_cast<size_t>(std::max<int64_t>(n, 0)));
    Stream.ReadBuffer(data.data(), n);
    FData = std::move(data);
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& Stream) {
    Stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
    // fmCreate empties an existing file before the first byte is written.
    TFileStream file(FileName, fmCreate);
    SaveToStream(file);
}

// ---- TStringStream -----------------------------------------------------------

TStringStream::TStringStream(const std::string& AString) {
    // The position stays 0, so a first write overwrites the string from its start instead of
    // appending.
    FData.assign(AString.begin(), AString.end());
}

std::string TStringStream::DataString() const {
    return std::string(FData.begin(), FData.end());
}

// ---- TFileStream -------------------------------------------------------------

TFileStream::TFileStream(const std::string& AFileName, unsigned Mode, TFileKind Kind) : FFileName(AFileName) {
    using platform::files::OpenMode;
    auto open = Kind == TFileKind::Regular ? platform::files::OpenRegular : platform::files::Open;
    int error = 0;
    // The whole mask is compared, so a single high bit is not taken for fmCreate.
    if ((Mode & fmCreate) == fmCreate) {
        FHandle = open(AFileName, OpenMode::Create, error);
        if (FHandle >= 0) return;
        if (error == platform::files::kErrorNotRegular) OpenFailed(AFileName, error);
        throw EFCreateError("Cannot create file \"" + AFileName + "\". " + SystemReason(error));
    }
    OpenMode mode = OpenMode::Read;
    // The low two bits hold the access and the share flags lie above them: fmOpenReadWrite |
    // fmShareDenyWrite is 0x22, and 0x22 & 3 is 2.
    switch (Mode & 3) {
    case fmOpenWrite:
        mode = OpenMode::Write;
        break;
    case fmOpenReadWrite:
        mode = OpenMode::ReadWrite;
        break;
    default:
        break;
    }
    FHandle = open(AFileName, mode, error);
    if (FHandle < 0) OpenFailed(AFileName, error);
}

TFileStream::~TFileStream() {
    // A constructor that throws runs no destructor, so the handle here is one that was opened.
    platform::files::Close(FHandle);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
    int error = 0;
    const int64_t done = platform::files::Read(FHandle, Buffer, Count, error);
    // A negative count marks a system error; a short count is handed back for ReadBuffer to judge.
    if (done < 0) throw EReadError(std::string(kReadError) + ". " + SystemReason(error));
    return done;
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
    int error = 0;
    const int64_t done = platform::files::Write(FHandle, Buffer, Count, error);
    if (done < 0) throw EWriteError(std::string(kWriteError) + ". " + SystemReason(error));
    return done;
}

int64_t TFileStream::Seek(int64_t Offset, int Origin) {
    return platform::files::Seek(FHandle, Offset, Origin == soFromCurrent ? 1 : Origin == soFromEnd ? 2 : 0);
}

int64_t TFileStream::Size() {
    return platform::files::Size(FHandle);
}

void TFileStream::SetSize(int64_t NewSize) {
    if (const int error = platform::files::Truncate(FHandle, NewSize); error != 0)
        throw EStreamError(std::string(kWriteError) + ". " + SystemReason(error));
    // Keeps the position within the shortened file, as the memory stream does.
    if (Position() > NewSize) Seek(NewSize, soFromBeginning);
}

namespace framework {

std::string ReadFileBytes(const std::string& fileName, TFileKind Kind) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite, Kind);
    return file.ReadRemaining();
}

void RequireRegularFile(const std::string& fileName) {
    if (platform::files::IsRegularFile(fileName) || platform::files::IsDirectory(fileName)) return;
    // Something there that is neither: what it is, the open tells.
    int error = 0;
    const int handle = platform::files::OpenRegular(fileName, platform::files::OpenMode::Read, error);
    platform::files::Close(handle);
    // A missing file or another failed open passes without an exception; the code for a
    // non-regular file alone raises.
    if (handle < 0 && error == platform::files::kErrorNotRegular) OpenFailed(fileName, error);
}

void WriteFileBytes(const std::string& fileName, const std::string& bytes) {
    TFileStream file(fileName, fmCreate);
    // Empty bytes write nothing, but the file has been created or emptied by then.
    file.WriteString(bytes);
}

} // namespace framework
