// Text encodings, string builders, the memory stream and raw-memory helpers.
#include "data/storage/CLRClasses.h"
#include "platform/CodePages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "framework/Text.h"
#include "framework/Utf.h"

namespace {

// Turns text into bytes and back in several encodings, and supplies growable text and byte buffers
// and raw memory access. Conversions between two different encodings meet in UTF-16: the source
// decodes its bytes to wide text and the destination encodes that. Ranged reads of a byte array go
// through ByteRange, which clips, while ranged writes go through PutBytes, which raises before it
// touches the array. The builders and MemoryStream both keep a used length apart from the size of
// their storage, and grow the storage before they write. Marshal, Buffer and BitConverter check no
// bounds and rely on their callers.
const char* const SInvalidBufferLength = "Invalid buffer length";

[[noreturn]] void RaiseInvalidBufferLength() {
    throw Exception(SInvalidBufferLength);
}

// The byte range [index, index + count) clipped to the array.
std::string_view ByteRange(const TBytes& bytes, int index, int count) {
    // The result is a view into bytes, valid only until the array is resized or destroyed.
    if (index < 0) index = 0;
    if (count <= 0 || static_cast<size_t>(index) >= bytes.size()) return {};
    // The test above ensures index is below the size, so the unsigned subtraction cannot wrap.
    // With 10 bytes, index 8 and count 5, n is min(5, 2) = 2.
    const size_t n = std::min(static_cast<size_t>(count), bytes.size() - static_cast<size_t>(index));
    return std::string_view(reinterpret_cast<const char*>(bytes.data()) + index, n);
}

// The characters [charIndex, charIndex + charCount) of a text, 1-based.
template <class CharT>
std::basic_string_view<CharT> CharRange(std::basic_string_view<CharT> text, int charIndex, int charCount) {
    if (charCount <= 0) return {};
    // The 1-based index becomes 0-based here, so 0 and 1 both mean the first character.
    const size_t start = charIndex < 1 ? 0 : static_cast<size_t>(charIndex - 1);
    if (start >= text.size()) return {};
    // substr shortens a count that runs past the end: "abcd" with charIndex 3 and charCount 9
    // gives "cd".
    return text.substr(start, static_cast<size_t>(charCount));
}

// Puts data into bytes at byteIndex; raises when the array lacks room.
int PutBytes(std::string_view data, TBytes& bytes, int byteIndex) {
    // The sign is tested first because a negative index cast to size_t would become huge. The
    // whole check comes before the copy, so a failed call leaves the array unchanged. Data that
    // ends exactly at the array's end still fits.
    if (byteIndex < 0 || static_cast<size_t>(byteIndex) + data.size() > bytes.size())
        RaiseInvalidBufferLength();
    std::memcpy(bytes.data() + byteIndex, data.data(), data.size());
    return static_cast<int>(data.size());
}

// Shifts and masks fix the byte order whatever the machine's own order is: U+20AC gives the bytes
// AC 20.
std::string WideToLittleEndianBytes(std::u16string_view text) {
    std::string out(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        out[2 * i] = static_cast<char>(text[i] & 0xFF);
        out[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return out;
}

std::u16string BytesToWide(std::string_view bytes, bool bigEndian) {
    std::u16string out(bytes.size() / 2, u'\0'); // an odd last byte is dropped
    for (size_t i = 0; i < out.size(); ++i) {
        // char may be signed, so each byte goes through unsigned char; otherwise AC would be
        // sign-extended and spoil the high half. The bytes AC 20 give U+20AC as little endian and
        // U+AC20 as big endian.
        const auto b0 = static_cast<unsigned char>(bytes[2 * i]);
        const auto b1 = static_cast<unsigned char>(bytes[2 * i + 1]);
        out[i] = bigEndian ? static_cast<char16_t>((b0 << 8) | b1) : static_cast<char16_t>((b1 << 8) | b0);
    }
    return out;
}

// Works on its own copy of the string. An odd last byte would stay in place, but the text passed
// by the big-endian encoder has two bytes per unit.
std::string SwapPairs(std::string s) {
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        std::swap(s[i], s[i + 1]);
    return s;
}

TBytes ToBytes(std::string_view s) {
    return TBytes(s.begin(), s.end());
}

} // namespace

// ---- Encoding ---------------------------------------------------------------

Encoding* Encoding::ANSI() {
    static ANSIEncoding encoding;
    return &encoding;
}
Encoding* Encoding::Default() {
    return ANSI();
}
Encoding* Encoding::ASCII() {
    static ASCIIEncoding encoding;
    return &encoding;
}
Encoding* Encoding::Unicode() {
    static UnicodeEncoding encoding;
    return &encoding;
}
Encoding* Encoding::BigEndianUnicode() {
    static BigEndianUnicodeEncoding encoding;
    return &encoding;
}
Encoding* Encoding::UTF8() {
    static UTF8Encoding encoding;
    return &encoding;
}

// Code pages with a shared object are answered first, without taking the lock. AnsiCodePage is
// 1252, so that number yields the ANSI object and not a CodePageEncoding.
Encoding* Encoding::GetEncoding(uint32_t codePage) {
    switch (codePage) {
    case 1200:
        return Unicode();
    case 1201:
        return BigEndianUnicode();
    case 20127:
        return ASCII();
    case 65001:
        return UTF8();
    case AnsiCodePage:
        return Default();
    default:
        break;
    }
    // Made on first request and kept for the life of the process; the lock
    // lets any thread ask.
    static std::mutex lock;
    // The map holds pointers, so an object keeps its address however many code pages are added
    // later, and pointers already handed out stay valid.
    static std::map<uint32_t, std::unique_ptr<CodePageEncoding>> codepageEncodings;
    std::lock_guard<std::mutex> guard(lock);
    // operator[] adds an empty slot for a new code page. If construction throws, the slot stays
    // empty and the next request tries again.
    auto& slot = codepageEncodings[codePage];
    if (!slot) slot = std::make_unique<CodePageEncoding>(codePage);
    return slot.get();
}

TBytes Encoding::Convert(Encoding* source, Encoding* dest, const TBytes& bytes) {
    return Convert(source, dest, bytes, 0, static_cast<int>(bytes.size()));
}

TBytes Encoding::Convert(Encoding* source, Encoding* dest, const TBytes& bytes, int index, int count) {
    // The same object on both sides means a plain byte copy with no decoding, so bytes that are
    // invalid in the encoding survive unchanged. Two separate objects for one code page do not
    // take this path.
    if (source == dest) return ToBytes(ByteRange(bytes, index, count));
    // Goes through UTF-16: from UTF-8 to code page 1252, the bytes C3 A9 become U+00E9 and then
    // the single byte E9.
    return dest->GetBytes(source->GetWideString(bytes, index, count));
}

TBytes Encoding::GetAnsiBytes(std::string_view ansi) const {
    // The array must be large enough in advance, because the ranged overload raises when it lacks
    // room. It is then cut to the bytes written: one character in UTF-8 reserves 1 * 3 * 2 + 8 =
    // 14 bytes, and "é" leaves 2.
    TBytes bytes(static_cast<size_t>(GetMaxByteCount(static_cast<int>(ansi.size()))) * 2 + 8);
    const int n = GetAnsiBytes(ansi, 1, static_cast<int>(ansi.size()), bytes, 0);
    bytes.resize(static_cast<size_t>(n));
    return bytes;
}

TBytes Encoding::GetBytes(std::u16string_view text) const {
    // Same scheme as GetAnsiBytes, with the size taken from the encoding's own GetMaxByteCount. An
    // override of that method that returns too little makes this call raise.
    TBytes bytes(static_cast<size_t>(GetMaxByteCount(static_cast<int>(text.size()))) + 8);
    const int n = GetBytes(text, 1, static_cast<int>(text.size()), bytes, 0);
    bytes.resize(static_cast<size_t>(n));
    return bytes;
}

TBytes Encoding::GetBytes(std::string_view text) const {
    // The explicit view selects the wide overload. The temporary string behind it lives until the
    // call has returned.
    return GetBytes(std::u16string_view(Utf8ToUtf16(text)));
}

std::string Encoding::GetAnsiString(const TBytes& bytes) const {
    return GetAnsiString(bytes, 0, static_cast<int>(bytes.size()));
}

std::u16string Encoding::GetWideString(const TBytes& bytes) const {
    return GetWideString(bytes, 0, static_cast<int>(bytes.size()));
}

std::string Encoding::GetString(const TBytes& bytes) const {
    return Utf16ToUtf8(GetWideString(bytes));
}

std::string Encoding::GetString(const TBytes& bytes, int index, int count) const {
    return Utf16ToUtf8(GetWideString(bytes, index, count));
}

// ---- ANSIEncoding -----------------------------------------------------------

int ANSIEncoding::GetAnsiBytes(std::string_view ansi, int charIndex, int charCount, TBytes& bytes,
                               int byteIndex) const {
    return PutBytes(CharRange(ansi, charIndex, charCount), bytes, byteIndex);
}

int ANSIEncoding::GetBytes(std::u16string_view text, int charIndex, int charCount, TBytes& bytes,
                           int byteIndex) const {
    // The whole text is converted first, so charIndex and charCount select from the 8-bit result.
    // The UTF-16 and UTF-8 encodings instead cut the range from the wide text and then convert it.
    const std::string ansi = Utf16ToCp1252(text);
    return PutBytes(CharRange(std::string_view(ansi), charIndex, charCount), bytes, byteIndex);
}

std::string ANSIEncoding::GetAnsiString(const TBytes& bytes, int index, int count) const {
    return std::string(ByteRange(bytes, index, count));
}

std::u16string ANSIEncoding::GetWideString(const TBytes& bytes, int index, int count) const {
    return Cp1252ToUtf16(ByteRange(bytes, index, count));
}

// ---- UnicodeEncoding --------------------------------------------------------

int UnicodeEncoding::GetAnsiBytes(std::string_view ansi, int charIndex, int charCount, TBytes& bytes,
                                  int byteIndex) const {
    // The 8-bit text is widened before the range is taken. Code page 1252 has one byte per
    // character, so charIndex means the same position in both forms.
    return GetBytes(Cp1252ToUtf16(ansi), charIndex, charCount, bytes, byteIndex);
}

int UnicodeEncoding::GetBytes(std::u16string_view text, int charIndex, int charCount, TBytes& bytes,
                              int byteIndex) const {
    // Each UTF-16 unit takes two bytes, so the return value is twice the number of units in the
    // clipped range.
    return PutBytes(WideToLittleEndianBytes(CharRange(text, charIndex, charCount)), bytes, byteIndex);
}

std::string UnicodeEncoding::GetAnsiString(const TBytes& bytes, int index, int count) const {
    // BigEndianUnicodeEncoding inherits this method; the virtual GetWideString call makes it read
    // that class's byte order.
    return Utf16ToCp1252(GetWideString(bytes, index, count));
}

std::u16string UnicodeEncoding::GetWideString(const TBytes& bytes, int index, int count) const {
    return BytesToWide(ByteRange(bytes, index, count), false);
}

// ---- BigEndianUnicodeEncoding -----------------------------------------------

int BigEndianUnicodeEncoding::GetAnsiBytes(std::string_view ansi, int charIndex, int charCount, TBytes& bytes,
                                           int byteIndex) const {
    return GetBytes(Cp1252ToUtf16(ansi), charIndex, charCount, bytes, byteIndex);
}

int BigEndianUnicodeEncoding::GetBytes(std::u16string_view text, int charIndex, int charCount, TBytes& bytes,
                                       int byteIndex) const {
    // Reuses the little-endian bytes and exchanges each pair, so U+20AC goes from AC 20 to 20 AC.
    return PutBytes(SwapPairs(WideToLittleEndianBytes(CharRange(text, charIndex, charCount))), bytes,
                    byteIndex);
}

std::u16string BigEndianUnicodeEncoding::GetWideString(const TBytes& bytes, int index, int count) const {
    return BytesToWide(ByteRange(bytes, index, count), true);
}

// ---- UTF8Encoding -----------------------------------------------------------

int UTF8Encoding::GetAnsiBytes(std::string_view ansi, int charIndex, int charCount, TBytes& bytes,
                               int byteIndex) const {
    // Returns before byteIndex is looked at, so a charCount of 0 or less cannot raise here, even
    // with an index outside the array.
    if (charCount <= 0) return 0;
    return GetBytes(Cp1252ToUtf16(ansi), charIndex, charCount, bytes, byteIndex);
}

int UTF8Encoding::GetBytes(std::u16string_view text, int charIndex, int charCount, TBytes& bytes,
                           int byteIndex) const {
    // The range counts UTF-16 units, not bytes: one unit such as U+20AC writes three bytes, E2 82
    // AC. A range that splits a surrogate pair passes only half of it to the encoder.
    return PutBytes(Utf8Encode(CharRange(text, charIndex, charCount)), bytes, byteIndex);
}

std::string UTF8Encoding::GetAnsiString(const TBytes& bytes, int index, int count) const {
    return Utf16ToCp1252(GetWideString(bytes, index, count));
}

std::u16string UTF8Encoding::GetWideString(const TBytes& bytes, int index, int count) const {
    // The range is cut by bytes before decoding, so an index or count that falls inside a
    // multi-byte sequence breaks that character.
    return Utf8Decode(ByteRange(bytes, index, count));
}

// ---- CodePageEncoding -------------------------------------------------------

CodePageEncoding::CodePageEncoding(uint32_t codePage) : FCodePage(codePage) {
    // The two code pages converted in this class are known to be single-byte, so the platform is
    // asked only about the others.
    FIsSingleByte = codePage == 1252 || codePage == 28591 || platform::CodePageIsSingleByte(codePage);
}

std::string CodePageEncoding::FromWide(std::u16string_view text) const {
    // GetEncoding hands out the ANSI object for 1252, so this branch serves objects constructed
    // directly with that number.
    if (FCodePage == 1252) return Utf16ToCp1252(text);
    if (FCodePage == 28591) {
        // ISO 8859-1 bytes equal the code points U+0000 to U+00FF. The output starts as all '?',
        // and only units below 0x100 overwrite it: U+00E9 becomes E9, while U+20AC stays '?'.
        std::string out(text.size(), '?');
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] < 0x100) out[i] = static_cast<char>(text[i]);
        return out;
    }
    return platform::Utf16ToCodePage(FCodePage, text);
}

std::u16string CodePageEncoding::ToWide(std::string_view bytes) const {
    if (FCodePage == 1252) return Cp1252ToUtf16(bytes);
    if (FCodePage == 28591) {
        std::u16string out(bytes.size(), u'\0');
        // The unsigned cast keeps E9 as U+00E9; a signed char would widen to U+FFE9. Byte 80
        // becomes U+0080 here, whereas code page 1252 reads it as the euro sign.
        for (size_t i = 0; i < bytes.size(); ++i)
            out[i] = static_cast<unsigned char>(bytes[i]);
        return out;
    }
    return platform::CodePageToUtf16(FCodePage, bytes);
}

int CodePageEncoding::GetAnsiBytes(std::string_view ansi, int charIndex, int charCount, TBytes& bytes,
                                   int byteIndex) const {
    return GetBytes(Cp1252ToUtf16(ansi), charIndex, charCount, bytes, byteIndex);
}

TBytes CodePageEncoding::GetBytes(std::u16string_view text) const {
    if (text.empty()) return {};
    // Replaces the base version, which fills an array sized from GetMaxByteCount. Here the
    // conversion determines the size, so no estimate can be too small.
    return ToBytes(FromWide(text));
}

int CodePageEncoding::GetBytes(std::u16string_view text, int charIndex, int charCount, TBytes& bytes,
                               int byteIndex) const {
    // As in UTF8Encoding::GetAnsiBytes, an empty request returns before byteIndex is checked.
    if (charCount <= 0) return 0;
    return PutBytes(FromWide(CharRange(text, charIndex, charCount)), bytes, byteIndex);
}

std::string CodePageEncoding::GetAnsiString(const TBytes& bytes, int index, int count) const {
    return Utf16ToCp1252(GetWideString(bytes, index, count));
}

std::u16string CodePageEncoding::GetWideString(const TBytes& bytes, int index, int count) const {
    return ToWide(ByteRange(bytes, index, count));
}

// ---- String builders --------------------------------------------------------

namespace storage_detail {

template <class CharT>
StringBuilderBase<CharT>::StringBuilderBase(int capacity)
    : FString(static_cast<size_t>(std::max(capacity, 0)), CharT()) {}

template <class CharT>
StringBuilderBase<CharT>::StringBuilderBase(View value, int capacity) : StringBuilderBase(capacity) {
    Append(value);
}

// Ensures room for adding characters after the used length. Capacity 16, length 14 and adding 5
// leave only 2 free, so the new size is 5 + 14 + 8 = 27. The half of the old capacity on top keeps
// repeated appends from resizing each time. A resize can move the buffer, so callers take
// iterators only afterwards.
template <class CharT> void StringBuilderBase<CharT>::Grow(int adding) {
    const int capacity = Capacity();
    if (capacity - FActualLength < adding)
        FString.resize(static_cast<size_t>(adding + FActualLength + capacity / 2));
}

template <class CharT> void StringBuilderBase<CharT>::SetActualLength(int value) {
    if (value < 0) throw EArgumentException("Length must not be negative");
    // Grow reserves value characters beyond the current length, which is always enough for the new
    // length. Nothing is cleared: a longer length exposes whatever the buffer holds there, zeros
    // or earlier text.
    Grow(value);
    FActualLength = value;
}

template <class CharT> CharT StringBuilderBase<CharT>::GetChar(int index) const {
    // The bound is the capacity, not the used length, so an index between the two returns a
    // leftover or zero character.
    if (index < 0 || index >= Capacity()) return CharT();
    return FString[static_cast<size_t>(index)];
}

template <class CharT> void StringBuilderBase<CharT>::Append(View text) {
    if (text.empty()) return;
    const int n = static_cast<int>(text.size());
    // Growing may move the buffer, so text must not point into this builder; the overload that
    // takes a builder makes a copy for that reason.
    Grow(n);
    std::copy(text.begin(), text.end(), FString.begin() + FActualLength);
    FActualLength += n;
}

template <class CharT> void StringBuilderBase<CharT>::Append(View text, int startIndex, int count) {
    if (count <= 0) return;
    // A startIndex equal to the text's size is allowed and adds nothing, and a count past the end
    // is shortened by substr. With count <= 0 the index is not checked at all.
    if (startIndex < 0 || static_cast<size_t>(startIndex) > text.size())
        throw EArgumentException("Index was out of range");
    Append(text.substr(static_cast<size_t>(startIndex), static_cast<size_t>(count)));
}

template <class CharT> void StringBuilderBase<CharT>::Append(CharT c) {
    Grow(1);
    FString[static_cast<size_t>(FActualLength++)] = c;
}

template <class CharT> void StringBuilderBase<CharT>::Append(CharT c, int repeatCount) {
    if (repeatCount <= 0) return;
    Grow(repeatCount);
    std::fill_n(FString.begin() + FActualLength, repeatCount, c);
    FActualLength += repeatCount;
}

template <class CharT> void StringBuilderBase<CharT>::Append(const StringBuilderBase* other) {
    if (!other || other->FActualLength == 0) return;
    // Copy first: other may be this builder.
    const String text = other->ToString();
    Append(View(text));
}

template <class CharT> void StringBuilderBase<CharT>::Insert(int index, View text) {
    if (index < 0 || index > FActualLength) throw EArgumentException("Index was out of range");
    if (text.empty()) return;
    const String copy(text); // text may point into this buffer
    const int n = static_cast<int>(copy.size());
    Grow(n);
    // The tail moves up over itself, so it is copied from its end backwards; a forward copy would
    // overwrite characters not yet moved. Inserting "XY" at 1 in "abcd" moves "bcd" to position 3
    // and gives "aXYbcd".
    std::copy_backward(FString.begin() + index, FString.begin() + FActualLength,
                       FString.begin() + FActualLength + n);
    std::copy(copy.begin(), copy.end(), FString.begin() + index);
    FActualLength += n;
}

template <class CharT> void StringBuilderBase<CharT>::Replace(View oldValue, View newValue) {
    // An empty search text would match at each position, and with a non-empty replacement the text
    // would grow as fast as pos, so the loop would never end.
    if (oldValue.empty()) return;
    // Both arguments are copied because they may point into this buffer, which the loop overwrites
    // and may move.
    const String oldText(oldValue), newText(newValue);
    const int oldLen = static_cast<int>(oldText.size());
    const int newLen = static_cast<int>(newText.size());
    int pos = 0;
    // The limit is the used length and is read anew on each pass, since replacements change it.
    // Leftover characters beyond it are never matched.
    while (pos + oldLen <= FActualLength) {
        if (std::equal(oldText.begin(), oldText.end(), FString.begin() + pos)) {
            if (newLen < oldLen) {
                // The tail moves down, so a forward copy is right here; the growing case below
                // needs the backward one.
                std::copy(FString.begin() + pos + oldLen, FString.begin() + FActualLength,
                          FString.begin() + pos + newLen);
            } else if (newLen > oldLen) {
                Grow(newLen - oldLen);
                std::copy_backward(FString.begin() + pos + oldLen, FString.begin() + FActualLength,
                                   FString.begin() + FActualLength + (newLen - oldLen));
            }
            std::copy(newText.begin(), newText.end(), FString.begin() + pos);
            FActualLength += newLen - oldLen;
            // Steps over the inserted text, so it is not searched again: replacing "X" by "XX" in
            // "aXbX" goes on at "b" and ends with "aXXbXX".
            pos += newLen;
        } else {
            ++pos;
        }
    }
}

// The member bodies exist only in this source file, and the header declares these two
// instantiations extern. Another character type needs a line in both places.
template class StringBuilderBase<char>;
template class StringBuilderBase<char16_t>;

} // namespace storage_detail

void AnsiStringBuilder::Append(const TBytes& bytes, int startIndex, int count) {
    if (count <= 0) return;
    // A range that leaves the array is clipped, unlike the text overload, which raises on a bad
    // start index.
    Append(ByteRange(bytes, startIndex, count));
}

// ---- MemoryStream -----------------------------------------------------------

MemoryStream::MemoryStream(int capacity) : FData(static_cast<size_t>(std::max(capacity, 0))) {}

// Gives the storage back and resets the stream to empty; it can be written again afterwards and
// grows from zero.
void MemoryStream::Close() {
    FData.clear();
    FData.shrink_to_fit();
    FLength = FPosition = 0;
}

void MemoryStream::SetLength(int value) {
    if (value < 0) throw EStreamError("Stream length must not be negative");
    const int capacity = static_cast<int>(FData.size());
    // With capacity 100, a length of 101 gives max(101, 150) = 150 and a length of 400 gives 400.
    // A smaller length keeps the array and leaves the position where it was, possibly past the new
    // end.
    if (value > capacity) FData.resize(static_cast<size_t>(std::max(value, capacity + capacity / 2)));
    FLength = value;
}

void MemoryStream::SetPosition(int value) {
    // The length is extended before the position moves, so the array already covers the new
    // position. A negative value is stored as it is; Read and Write then do nothing and ReadByte
    // raises.
    if (value > FLength) SetLength(value);
    FPosition = value;
}

int MemoryStream::Read(TBytes& bytes, int offset, int count) {
    if (offset < 0 || static_cast<size_t>(offset) > bytes.size()) return 0;
    // Limits count to the room after offset, so the raw overload cannot write past the destination
    // array. The result may be less than was asked for.
    count = std::min(count, static_cast<int>(bytes.size()) - offset);
    return Read(bytes.data(), offset, count);
}

int MemoryStream::Read(void* buffer, int offset, int count) {
    if (FPosition < 0 || count <= 0) return 0;
    // Only the bytes written so far are data; the spare capacity is not.
    const int n = std::min(count, FLength - FPosition);
    if (n <= 0) return 0;
    std::memcpy(static_cast<char*>(buffer) + offset, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

uint8_t MemoryStream::ReadByte() {
    if (FPosition < 0 || FPosition >= FLength) throw EStreamError("Stream read error");
    return FData[static_cast<size_t>(FPosition++)];
}

void MemoryStream::Write(const TBytes& bytes, int offset, int count) {
    // A count below 1 is silently ignored whatever the offset; a positive count with a bad range
    // raises before anything is written.
    if (offset < 0 || count < 1 || static_cast<size_t>(offset) + static_cast<size_t>(count) > bytes.size()) {
        if (count >= 1) throw EStreamError("Stream write error");
        return;
    }
    Write(bytes.data(), offset, count);
}

void MemoryStream::Write(const void* buffer, int offset, int count) {
    if (FPosition < 0 || count < 1) return;
    // Must come before FData.data() is taken, because growing can move the array. For the same
    // reason buffer must not point into this stream's own storage.
    if (FPosition + count > FLength) SetLength(FPosition + count);
    std::memcpy(FData.data() + FPosition, static_cast<const char*>(buffer) + offset,
                static_cast<size_t>(count));
    FPosition += count;
}

void MemoryStream::WriteByte(uint8_t value) {
    Write(&value, 0, 1);
}

int MemoryStream::Seek(int offset, int origin) {
    // The sum is formed in 64 bits, so a large offset cannot overflow before it is clamped. An
    // unknown origin leaves the position as the target.
    int64_t pos = FPosition;
    switch (origin) {
    case 0:
        pos = offset;
        break;
    case 1:
        pos = static_cast<int64_t>(FPosition) + offset;
        break;
    case 2:
        pos = static_cast<int64_t>(FLength) + offset;
        break;
    default:
        break;
    }
    // The upper limit is the capacity, so the position can land beyond the length. Unlike
    // SetPosition this does not extend the length; a later Write there does. From position 4,
    // offset -10 with origin 1 gives -6, clamped to 0.
    pos = std::clamp<int64_t>(pos, 0, static_cast<int64_t>(FData.size()));
    FPosition = static_cast<int>(pos);
    return FPosition;
}

TBytes MemoryStream::ToArray() const {
    // The position decides how much is copied, not the length: after writing 10 bytes and seeking
    // back to 4, the result has 4 bytes.
    const int n = std::clamp(FPosition, 0, static_cast<int>(FData.size()));
    return TBytes(FData.begin(), FData.begin() + n);
}

// ---- Marshal ----------------------------------------------------------------

void* Marshal::AllocHGlobal(size_t size) {
    // malloc(0) may return null, which would look like a failure, so at least one byte is
    // requested. The block must be released with FreeHGlobal.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    return p;
}

void* Marshal::ReallocHGlobal(void* block, size_t size) {
    // A null block acts as a new allocation. On success the old address must no longer be used; on
    // failure the old block stays valid and still belongs to the caller.
    void* p = std::realloc(block, size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    return p;
}

void Marshal::FreeHGlobal(void* block) {
    std::free(block);
}

std::string Marshal::PtrToStringAnsi(const void* p) {
    return p ? std::string(static_cast<const char*>(p)) : std::string();
}

std::string Marshal::PtrToStringAnsi(const void* p, size_t length) {
    // Copies exactly length bytes, zero bytes included, where the overload above stops at the
    // first zero.
    return p ? std::string(static_cast<const char*>(p), length) : std::string();
}

std::u16string Marshal::PtrToStringUni(const void* p) {
    return p ? std::u16string(static_cast<const char16_t*>(p)) : std::u16string();
}

std::u16string Marshal::PtrToStringUni(const void* p, size_t length) {
    if (!p) return {};
    std::u16string s(length, u'\0');
    std::memcpy(s.data(), p, length * 2); // the address need not be aligned
    return s;
}

void Marshal::Copy(const TBytes& source, int startIndex, void* dest, int length) {
    if (length <= 0) return;
    // The array must already hold startIndex + length bytes, and the two areas must not overlap;
    // Buffer::BlockCopy handles overlap.
    std::memcpy(dest, source.data() + startIndex, static_cast<size_t>(length));
}

void Marshal::Copy(const void* source, TBytes& dest, int startIndex, int length) {
    if (length <= 0) return;
    // dest is not enlarged, so the caller sizes it beforehand.
    std::memcpy(dest.data() + startIndex, source, static_cast<size_t>(length));
}

// ---- Buffer -----------------------------------------------------------------

void Buffer::BlockCopy(const void* source, size_t sourceOffset, void* dest, size_t destOffset, size_t count) {
    // Returns before the pointers are used, so an empty array's null data pointer does no harm.
    if (count == 0) return;
    std::memmove(static_cast<char*>(dest) + destOffset, static_cast<const char*>(source) + sourceOffset,
                 count);
}

void Buffer::BlockCopy(const TBytes& source, size_t sourceOffset, void* dest, size_t destOffset,
                       size_t count) {
    BlockCopy(source.data(), sourceOffset, dest, destOffset, count);
}

void Buffer::BlockCopy(const void* source, size_t sourceOffset, TBytes& dest, size_t destOffset,
                       size_t count) {
    BlockCopy(source, sourceOffset, dest.data(), destOffset, count);
}

void Buffer::BlockCopy(const TBytes& source, size_t sourceOffset, TBytes& dest, size_t destOffset,
                       size_t count) {
    // Source and dest may be the same array, since the raw overload uses memmove.
    BlockCopy(source.data(), sourceOffset, dest.data(), destOffset, count);
}

// ---- BitConverter -----------------------------------------------------------

namespace {
// Copies the value's memory as it lies, so on a little-endian machine the uint32_t 0x01020304
// gives 04 03 02 01.
template <class T> TBytes BytesOf(T value) {
    TBytes bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}
} // namespace

TBytes BitConverter::GetBytes(uint16_t value) {
    return BytesOf(value);
}
TBytes BitConverter::GetBytes(uint32_t value) {
    return BytesOf(value);
}
TBytes BitConverter::GetBytes(int64_t value) {
    return BytesOf(value);
}
TBytes BitConverter::GetBytes(double value) {
    return BytesOf(value);
}
TBytes BitConverter::GetBytes(float value) {
    return BytesOf(value);
}

// Reinterprets the bits without converting the number: 0x3FF0000000000000 gives 1.0. memcpy does
// this without breaking the aliasing rules, as a pointer cast would.
double BitConverter::Int64BitsToDouble(int64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

int64_t BitConverter::DoubleToInt64Bits(double value) {
    int64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float BitConverter::ToSingle(const TBytes& bytes, int startIndex) {
    float f;
    // memcpy allows any startIndex, aligned or not, but four bytes must be present from there.
    std::memcpy(&f, bytes.data() + startIndex, sizeof f);
    return f;
}
