// Text encodings, string builders, the byte memory stream and raw-memory
// helpers (Marshal, Buffer, BitConverter) of the data-access side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"

using TBytes = std::vector<uint8_t>;

// ---- Encodings --------------------------------------------------------------
//
// Text comes in three forms here:
// - "text" (std::string): UTF-8, the system's ordinary text;
// - "ANSI text" (std::string): 8-bit bytes in the ANSI code page, which on
//   this system is code page 1252 (the code page of the terminals);
// - "wide text" (std::u16string): UTF-16.
// Character indexes (charIndex) are 1-based; byte indexes are 0-based.
//
// Characters a code page lacks become '?', invalid input becomes U+FFFD;
// neither raises. A ranged GetBytes into an array without room for the
// result raises Exception "Invalid buffer length" and writes nothing.
// The shared objects live for the whole process and are stateless, so any
// thread may use them.

// The ANSI code page of this system.
inline constexpr uint32_t AnsiCodePage = 1252;

class Encoding {
public:
    virtual ~Encoding() = default;
    Encoding(const Encoding&) = delete;
    Encoding& operator=(const Encoding&) = delete;

    // -- the shared objects
    static Encoding* Default(); // the ANSI code page
    static Encoding* ANSI();
    static Encoding* ASCII();
    static Encoding* Unicode(); // UTF-16 little endian, no byte-order mark
    static Encoding* BigEndianUnicode();
    static Encoding* UTF8();
    // 1200, 1201, 20127, 65001 and the ANSI code page give the objects
    // above; any other code page an object made once and kept. Converting
    // with a code page this system cannot convert raises EOSError.
    static Encoding* GetEncoding(uint32_t codePage);

    // The destination's bytes of the source's text of the byte range; a copy
    // when both are the same object.
    static TBytes Convert(Encoding* source, Encoding* dest, const TBytes& bytes);
    static TBytes Convert(Encoding* source, Encoding* dest, const TBytes& bytes, int index, int count);

    bool IsSingleByte() const { return FIsSingleByte; }
    virtual uint32_t CodePage() const = 0;

    // -- ANSI text to bytes
    virtual TBytes GetAnsiBytes(std::string_view ansi) const;
    virtual int GetAnsiBytes(std::string_view ansi, int charIndex, int charCount, TBytes& bytes,
                             int byteIndex) const = 0;
    // -- wide text to bytes
    virtual TBytes GetBytes(std::u16string_view text) const;
    virtual int GetBytes(std::u16string_view text, int charIndex, int charCount, TBytes& bytes,
                         int byteIndex) const = 0;
    // UTF-8 text to bytes.
    TBytes GetBytes(std::string_view text) const;
    TBytes GetBytes(const char* text) const { return GetBytes(std::string_view(text)); }
    TBytes GetBytes(const std::string& text) const { return GetBytes(std::string_view(text)); }

    // -- bytes to text
    std::string GetAnsiString(const TBytes& bytes) const;
    virtual std::string GetAnsiString(const TBytes& bytes, int index, int count) const = 0;
    std::u16string GetWideString(const TBytes& bytes) const;
    virtual std::u16string GetWideString(const TBytes& bytes, int index, int count) const = 0;
    // UTF-8 text of the bytes.
    std::string GetString(const TBytes& bytes) const;
    std::string GetString(const TBytes& bytes, int index, int count) const;

    virtual int GetMaxByteCount(int charCount) const { return charCount; }
    virtual int GetMaxCharCount(int byteCount) const { return byteCount; }

protected:
    Encoding() = default;
    bool FIsSingleByte = false;
};

// The ANSI code page: ANSI text passes as it is.
class ANSIEncoding : public Encoding {
public:
    ANSIEncoding() { FIsSingleByte = true; }
    uint32_t CodePage() const override { return AnsiCodePage; }
    using Encoding::GetAnsiBytes;
    using Encoding::GetAnsiString;
    using Encoding::GetBytes;
    using Encoding::GetWideString;
    int GetAnsiBytes(std::string_view ansi, int charIndex, int charCount, TBytes& bytes,
                     int byteIndex) const override;
    int GetBytes(std::u16string_view text, int charIndex, int charCount, TBytes& bytes,
                 int byteIndex) const override;
    std::string GetAnsiString(const TBytes& bytes, int index, int count) const override;
    std::u16string GetWideString(const TBytes& bytes, int index, int count) const override;
};

// Reports single-byte always; otherwise the ANSI code page.
class ASCIIEncoding : public ANSIEncoding {
public:
    uint32_t CodePage() const override { return 20127; }
};

class UnicodeEncoding : public Encoding {
public:
    UnicodeEncoding() = default;
    uint32_t CodePage() const override { return 1200; }
    using Encoding::GetAnsiBytes;
    using Encoding::GetAnsiString;
    using Encoding::GetBytes;
    using Encoding::GetWideString;
    int GetAnsiBytes(std::string_view ansi, int charIndex, int charCount, TBytes& bytes,
                     int byteIndex) const override;
    int GetBytes(std::u16string_view text, int charIndex, int charCount, TBytes& bytes,
                 int byteIndex) const override;
    std::string GetAnsiString(const TBytes& bytes, int index, int count) const override;
    std::u16string GetWideString(const TBytes& bytes, int index, int count) const override;
    int GetMaxByteCount(int charCount) const override { return charCount * 2; }
    int GetMaxCharCount(int byteCount) const override { return byteCount / 2; }
};

class BigEndianUnicodeEncoding : public UnicodeEncoding {
public:
    uint32_t CodePage() const override { return 1201; }
    using Encoding::GetAnsiBytes;
    using Encoding::GetBytes;
    using Encoding::GetWideString;
    int GetAnsiBytes(std::string_view ansi, int charIndex, int charCount, TBytes& bytes,
                     int byteIndex) const override;
    int GetBytes(std::u16string_view text, int charIndex, int charCount, TBytes& bytes,
                 int byteIndex) const override;
    std::u16string GetWideString(const TBytes& bytes, int index, int count) const override;
};

class UTF8Encoding : public Encoding {
public:
    uint32_t CodePage() const override { return 65001; }
    using Encoding::GetAnsiBytes;
    using Encoding::GetAnsiString;
    using Encoding::GetBytes;
    using Encoding::GetWideString;
    int GetAnsiBytes(std::string_view ansi, int charIndex, int charCount, TBytes& bytes,
                     int byteIndex) const override;
    int GetBytes(std::u16string_view text, int charIndex, int charCount, TBytes& bytes,
                 int byteIndex) const override;
    std::string GetAnsiString(const TBytes& bytes, int index, int count) const override;
    std::u16string GetWideString(const TBytes& bytes, int index, int count) const override;
    int GetMaxByteCount(int charCount) const override { return charCount * 3; }
};

// Any other code page. This system converts code page 1252 and ISO 8859-1
// (28591); the others raise EOSError when used.
class CodePageEncoding : public Encoding {
public:
    explicit CodePageEncoding(uint32_t codePage);
    uint32_t CodePage() const override { return FCodePage; }
    using Encoding::GetAnsiBytes;
    using Encoding::GetAnsiString;
    using Encoding::GetBytes;
    using Encoding::GetWideString;
    int GetAnsiBytes(std::string_view ansi, int charIndex, int charCount, TBytes& bytes,
                     int byteIndex) const override;
    TBytes GetBytes(std::u16string_view text) const override;
    int GetBytes(std::u16string_view text, int charIndex, int charCount, TBytes& bytes,
                 int byteIndex) const override;
    std::string GetAnsiString(const TBytes& bytes, int index, int count) const override;
    std::u16string GetWideString(const TBytes& bytes, int index, int count) const override;

private:
    std::string FromWide(std::u16string_view text) const;
    std::u16string ToWide(std::string_view bytes) const;
    uint32_t FCodePage;
};

// ---- String builders --------------------------------------------------------

namespace storage_detail {
// The growable buffer behind both builders; positions are 0-based.
template <class CharT> class StringBuilderBase {
public:
    using String = std::basic_string<CharT>;
    using View = std::basic_string_view<CharT>;

    explicit StringBuilderBase(int capacity);
    StringBuilderBase(View value, int capacity);

    int Length() const { return FActualLength; }
    int ActualLength() const { return FActualLength; }
    void SetActualLength(int value);
    void SetLength(int value) { SetActualLength(value); }
    int Capacity() const { return static_cast<int>(FString.size()); }
    // #0 outside the buffer's capacity.
    CharT GetChar(int index) const;
    CharT Chars(int index) const { return GetChar(index); }

    void Append(View text);
    void Append(View text, int startIndex, int count);
    void Append(CharT c);
    void Append(CharT c, int repeatCount);
    void Append(const StringBuilderBase* other);
    // Index must lie within the used length (EArgumentException otherwise).
    void Insert(int index, View text);
    // Every occurrence; the inserted text is never searched again.
    void Replace(View oldValue, View newValue);
    String ToString() const { return FString.substr(0, FActualLength); }

protected:
    void Grow(int adding);
    String FString; // its size is the capacity
    int FActualLength = 0;
};
extern template class StringBuilderBase<char>;
extern template class StringBuilderBase<char16_t>;
} // namespace storage_detail

// Collects 8-bit text (or bytes) in a growable buffer. Not thread-safe.
class AnsiStringBuilder : public storage_detail::StringBuilderBase<char> {
public:
    explicit AnsiStringBuilder(int capacity = 16) : StringBuilderBase(capacity) {}
    AnsiStringBuilder(std::string_view value, int capacity) : StringBuilderBase(value, capacity) {}
    using StringBuilderBase::Append;
    void Append(const char* text) { Append(std::string_view(text)); }
    void Append(const std::string& text) { Append(std::string_view(text)); }
    void Append(const TBytes& bytes, int startIndex, int count);
};

// Collects UTF-16 text in a growable buffer. Not thread-safe.
class WideStringBuilder : public storage_detail::StringBuilderBase<char16_t> {
public:
    explicit WideStringBuilder(int capacity = 16) : StringBuilderBase(capacity) {}
    WideStringBuilder(std::u16string_view value, int capacity) : StringBuilderBase(value, capacity) {}
    using StringBuilderBase::Append;
    void Append(const char16_t* text) { Append(std::u16string_view(text)); }
    void Append(const std::u16string& text) { Append(std::u16string_view(text)); }
};

// ---- MemoryStream -----------------------------------------------------------

// A growable byte buffer with a position (building protocol messages).
// Reading never goes past the length written. Not thread-safe.
class MemoryStream {
public:
    explicit MemoryStream(int capacity = 0);
    void Close();

    int Length() const { return FLength; }
    // Grows the array to max(value, capacity * 1.5) when needed.
    void SetLength(int value);
    int Position() const { return FPosition; }
    // A position past the length extends the length to it.
    void SetPosition(int value);

    int Read(TBytes& bytes, int offset, int count);
    int Read(void* buffer, int offset, int count);
    // Raises EStreamError at or past the end.
    uint8_t ReadByte();
    void Write(const TBytes& bytes, int offset, int count);
    void Write(const void* buffer, int offset, int count);
    void WriteByte(uint8_t value);
    // Origin 0: from the start, 1: from the position, 2: from the end of the
    // data; clamped to 0..capacity.
    int Seek(int offset, int origin);

    // The array itself; its size is the capacity, which may exceed Length.
    TBytes& GetBuffer() { return FData; }
    // A copy of the bytes from 0 up to the position.
    TBytes ToArray() const;

private:
    TBytes FData;
    int FPosition = 0;
    int FLength = 0;
};

// ---- Marshal, Buffer, BitConverter -----------------------------------------
//
// Reads and writes at raw addresses in the machine's little-endian order.
// Pointers and native integers are pointer-sized (64 bits here). Nothing is
// bounds-checked: callers guarantee the addresses.

class Marshal {
public:
    static void* AllocHGlobal(size_t size);
    static void* ReallocHGlobal(void* block, size_t size);
    static void FreeHGlobal(void* block);
    static void FreeCoTaskMem(void*) {}

    static int8_t ReadInt8(const void* p, ptrdiff_t offset = 0) { return Read<int8_t>(p, offset); }
    static uint8_t ReadByte(const void* p, ptrdiff_t offset = 0) { return Read<uint8_t>(p, offset); }
    static int16_t ReadInt16(const void* p, ptrdiff_t offset = 0) { return Read<int16_t>(p, offset); }
    static uint16_t ReadUInt16(const void* p, ptrdiff_t offset = 0) { return Read<uint16_t>(p, offset); }
    static int32_t ReadInt32(const void* p, ptrdiff_t offset = 0) { return Read<int32_t>(p, offset); }
    static uint32_t ReadUInt32(const void* p, ptrdiff_t offset = 0) { return Read<uint32_t>(p, offset); }
    static int64_t ReadInt64(const void* p, ptrdiff_t offset = 0) { return Read<int64_t>(p, offset); }
    static uint64_t ReadUInt64(const void* p, ptrdiff_t offset = 0) { return Read<uint64_t>(p, offset); }
    static intptr_t ReadNativeInt(const void* p, ptrdiff_t offset = 0) { return Read<intptr_t>(p, offset); }
    static uintptr_t ReadNativeUInt(const void* p, ptrdiff_t offset = 0) {
        return Read<uintptr_t>(p, offset);
    }
    static double ReadDouble(const void* p, ptrdiff_t offset = 0) { return Read<double>(p, offset); }
    static void* ReadIntPtr(const void* p, ptrdiff_t offset = 0) { return Read<void*>(p, offset); }

    static void WriteInt8(void* p, int8_t v) { Write(p, 0, v); }
    static void WriteInt8(void* p, ptrdiff_t offset, int8_t v) { Write(p, offset, v); }
    static void WriteByte(void* p, uint8_t v) { Write(p, 0, v); }
    static void WriteByte(void* p, ptrdiff_t offset, uint8_t v) { Write(p, offset, v); }
    static void WriteInt16(void* p, int16_t v) { Write(p, 0, v); }
    static void WriteInt16(void* p, ptrdiff_t offset, int16_t v) { Write(p, offset, v); }
    static void WriteUInt16(void* p, uint16_t v) { Write(p, 0, v); }
    static void WriteUInt16(void* p, ptrdiff_t offset, uint16_t v) { Write(p, offset, v); }
    static void WriteInt32(void* p, int32_t v) { Write(p, 0, v); }
    static void WriteInt32(void* p, ptrdiff_t offset, int32_t v) { Write(p, offset, v); }
    static void WriteUInt32(void* p, uint32_t v) { Write(p, 0, v); }
    static void WriteUInt32(void* p, ptrdiff_t offset, uint32_t v) { Write(p, offset, v); }
    static void WriteInt64(void* p, int64_t v) { Write(p, 0, v); }
    static void WriteInt64(void* p, ptrdiff_t offset, int64_t v) { Write(p, offset, v); }
    static void WriteUInt64(void* p, uint64_t v) { Write(p, 0, v); }
    static void WriteUInt64(void* p, ptrdiff_t offset, uint64_t v) { Write(p, offset, v); }
    static void WriteNativeInt(void* p, intptr_t v) { Write(p, 0, v); }
    static void WriteNativeInt(void* p, ptrdiff_t offset, intptr_t v) { Write(p, offset, v); }
    static void WriteNativeUInt(void* p, uintptr_t v) { Write(p, 0, v); }
    static void WriteNativeUInt(void* p, ptrdiff_t offset, uintptr_t v) { Write(p, offset, v); }
    static void WriteDouble(void* p, double v) { Write(p, 0, v); }
    static void WriteDouble(void* p, ptrdiff_t offset, double v) { Write(p, offset, v); }
    static void WriteIntPtr(void* p, const void* v) { Write(p, 0, v); }
    static void WriteIntPtr(void* p, ptrdiff_t offset, const void* v) { Write(p, offset, v); }

    // Zero-terminated, or exactly length bytes / UTF-16 units.
    static std::string PtrToStringAnsi(const void* p);
    static std::string PtrToStringAnsi(const void* p, size_t length);
    static std::u16string PtrToStringUni(const void* p);
    static std::u16string PtrToStringUni(const void* p, size_t length);
    // The text's own zero-terminated characters (no copy; valid while the
    // text lives and is not changed; nothing to free).
    static const char* StringToHGlobalAnsi(const std::string& text) { return text.c_str(); }
    static const char16_t* StringToHGlobalUni(const std::u16string& text) { return text.c_str(); }

    // Length bytes between an array range and an address; nothing for
    // length <= 0.
    static void Copy(const TBytes& source, int startIndex, void* dest, int length);
    static void Copy(const void* source, TBytes& dest, int startIndex, int length);

private:
    template <class T> static T Read(const void* p, ptrdiff_t offset) {
        T v;
        std::memcpy(&v, static_cast<const char*>(p) + offset, sizeof v);
        return v;
    }
    template <class T> static void Write(void* p, ptrdiff_t offset, T v) {
        std::memcpy(static_cast<char*>(p) + offset, &v, sizeof v);
    }
};

class Buffer {
public:
    // Count bytes from source + sourceOffset to dest + destOffset; the
    // ranges may overlap.
    static void BlockCopy(const void* source, size_t sourceOffset, void* dest, size_t destOffset,
                          size_t count);
    static void BlockCopy(const TBytes& source, size_t sourceOffset, void* dest, size_t destOffset,
                          size_t count);
    static void BlockCopy(const void* source, size_t sourceOffset, TBytes& dest, size_t destOffset,
                          size_t count);
    static void BlockCopy(const TBytes& source, size_t sourceOffset, TBytes& dest, size_t destOffset,
                          size_t count);
    static uint8_t GetByte(const void* source, size_t index) {
        return static_cast<const uint8_t*>(source)[index];
    }
    static void SetByte(void* dest, size_t index, uint8_t value) {
        static_cast<uint8_t*>(dest)[index] = value;
    }
};

class BitConverter {
public:
    static TBytes GetBytes(uint16_t value);
    static TBytes GetBytes(uint32_t value);
    static TBytes GetBytes(int64_t value);
    static TBytes GetBytes(double value);
    static TBytes GetBytes(float value);
    static double Int64BitsToDouble(int64_t bits);
    static int64_t DoubleToInt64Bits(double value);

    static double ToDouble(const TBytes& bytes, int startIndex) {
        return Marshal::ReadDouble(bytes.data(), startIndex);
    }
    static float ToSingle(const TBytes& bytes, int startIndex);
    static int16_t ToInt16(const TBytes& bytes, int startIndex) {
        return Marshal::ReadInt16(bytes.data(), startIndex);
    }
    static uint16_t ToUInt16(const TBytes& bytes, int startIndex) {
        return Marshal::ReadUInt16(bytes.data(), startIndex);
    }
    static int32_t ToInt32(const TBytes& bytes, int startIndex) {
        return Marshal::ReadInt32(bytes.data(), startIndex);
    }
    static uint32_t ToUInt32(const TBytes& bytes, int startIndex) {
        return Marshal::ReadUInt32(bytes.data(), startIndex);
    }
    static int64_t ToInt64(const TBytes& bytes, int startIndex) {
        return Marshal::ReadInt64(bytes.data(), startIndex);
    }
    static double ToDouble(const void* p, int startIndex) { return Marshal::ReadDouble(p, startIndex); }
    static int32_t ToInt32(const void* p, int startIndex) { return Marshal::ReadInt32(p, startIndex); }
    static int64_t ToInt64(const void* p, int startIndex) { return Marshal::ReadInt64(p, startIndex); }
    static constexpr bool IsLittleEndian = true;
};
