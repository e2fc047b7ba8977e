// Field value encryptor: stored form, password key, hex text and in-place
// decryption of values and blob pieces.
#include "net/CREncryption.h"

#include "framework/Text.h"
#include "net/CRCipher.h"
#include "net/CRHash.h"
#include "net/CRRNG.h"

#include <algorithm>
#include <cstring>

// Turns column values into a self-describing encrypted form and back. EncryptBytes builds a
// 16-byte identifier, 8 IV bytes, an enciphered region and an optional clear digest; Encrypt then
// shapes that as bytes or hex text for the column type. Decrypt recognises the identifier, undoes
// the hex in place and hands the bytes to DecryptPieces, which moves the plaintext to the front of
// the same memory. Both directions go through CheckEncryptor, which picks the hash and builds and
// keys the cipher, so a key or password must be set first. The end of the file stores the settings
// and password with a form.
bool IgnoreInvalidHashLength = false;

namespace {

// Every text this unit raises.
constexpr const char* SInvalidKey = "Key is invalid. Set Key or Password first";
constexpr const char* SCantEncryptType = "Data type can't be encrypted: ";
constexpr const char* SInvalidEncDataSize = "Invalid encrypted data size";
constexpr const char* SEncDataCorrupt = "Encrypted data is corrupt";
constexpr const char* SInvalidHash = "Encrypted data is corrupt - Invalid hash";
constexpr const char* SAssertion = "Assertion failure in unit CREncryption";

// The column data types the encryptor shapes its results for.
constexpr std::uint16_t kString = 1, kWideString = 3, kBytes = 27, kBlob = 31, kMemo = 32, kWideMemo = 33;

// Fills the first four enciphered bytes, so the value's length sits at bytes 4 to 7 and its data
// starts at byte 8 of the region.
constexpr std::uint32_t kMarker = 0xBAADF00D;

// Writes the low byte first whatever the host's byte order, so stored values can move between
// machines; GetLE32 is the inverse.
void PutLE32(std::uint32_t v, std::uint8_t* p) {
    for (int i = 0; i < 4; ++i, v >>= 8)
        p[i] = static_cast<std::uint8_t>(v);
}
std::uint32_t GetLE32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// Accepts both letter cases. A negative char arrives here as a huge unsigned number and so falls
// through to -1.
int HexDigit(unsigned c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    return -1;
}

std::string ToHex(const std::uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string s(2 * n, '0');
    for (std::size_t i = 0; i < n; ++i) {
        s[2 * i] = digits[p[i] >> 4];
        s[2 * i + 1] = digits[p[i] & 15];
    }
    return s;
}

// Converts Chars hex characters (8- or 16-bit) at Data into bytes at Data,
// pair by pair, stopping at the first character that is not a hex digit;
// returns the number of bytes written.
template <class Char> std::uint32_t HexToBytesInPlace(void* Data, std::uint32_t Chars) {
    const auto* text = static_cast<const Char*>(Data);
    auto* out = static_cast<std::uint8_t*>(Data);
    std::uint32_t n = 0;
    // Chars counts characters, not bytes, for both widths. An odd last character is ignored: 5
    // characters give at most 2 bytes.
    for (; n < Chars / 2; ++n) {
        const int hi = HexDigit(static_cast<unsigned>(text[2 * n]));
        const int lo = HexDigit(static_cast<unsigned>(text[2 * n + 1]));
        if (hi < 0 || lo < 0) break;
        out[n] = static_cast<std::uint8_t>((hi << 4) | lo); // never ahead of the characters read
    }
    return n;
}

// Whether the first 32 characters spell the identifier in hex.
template <class Char> bool StartsWithGuidHex(const void* Data, std::uint32_t Chars) {
    // Checked before any character is read, so a short value is simply reported as not matching.
    if (Chars < 2 * KEY_GUID_LEN) return false;
    const auto* text = static_cast<const Char*>(Data);
    for (int i = 0; i < KEY_GUID_LEN; ++i) {
        const int hi = HexDigit(static_cast<unsigned>(text[2 * i])),
                  lo = HexDigit(static_cast<unsigned>(text[2 * i + 1]));
        if (hi < 0 || lo < 0 || ((hi << 4) | lo) != KEY_GUID[i]) return false;
    }
    return true;
}

// The bytes of a list of pieces as one logical buffer.
class PieceBuffer {
public:
    // Holds a reference, not a copy: the list must outlive this object, and Truncate changes the
    // caller's own pieces.
    explicit PieceBuffer(std::vector<TEncryptedPiece>& Pieces) : FPieces(Pieces) {}

    std::uint64_t Size() const {
        std::uint64_t n = 0;
        for (const auto& p : FPieces)
            n += p.Used;
        return n;
    }
    void Read(std::uint64_t Offset, std::uint8_t* Dest, std::size_t Count) const {
        Copy(Offset, Dest, Count, false);
    }
    void Write(std::uint64_t Offset, const std::uint8_t* Source, std::size_t Count) {
        // The cast is sound because Copy only reads from its buffer when ToPieces is true.
        Copy(Offset, const_cast<std::uint8_t*>(Source), Count, true);
    }
    // Keeps the first Count bytes: later pieces become empty.
    void Truncate(std::uint64_t Count) {
        // Pieces of 10 and 10 bytes cut to 12 become 10 and 2; a further piece would become 0.
        // Only Used changes, the memory stays as it is.
        for (auto& p : FPieces) {
            const auto keep = static_cast<std::uint32_t>(std::min<std::uint64_t>(p.Used, Count));
            p.Used = keep;
            Count -= keep;
        }
    }
    // Feeds the first Count bytes to the hash piece by piece.
    void Hash(THashAlgorithm& h, std::uint64_t Count) const {
        // Only adds data: the caller has to call Initialize before and TransformFinalBlock after.
        for (const auto& p : FPieces) {
            if (Count == 0) break;
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(p.Used, Count));
            h.HashCore(p.Data, 0, n);
            Count -= n;
        }
    }

private:
    // Skips whole pieces until Offset falls inside one, then continues from the start of the
    // following ones. With two 10-byte pieces, Offset 8 and Count 4 take 2 bytes from the first
    // and 2 from the second. If the pieces run out, the rest of Count is silently not copied, so
    // callers check ranges against Size first.
    void Copy(std::uint64_t Offset, std::uint8_t* Other, std::size_t Count, bool ToPieces) const {
        for (const auto& p : FPieces) {
            if (Count == 0) return;
            if (Offset >= p.Used) {
                Offset -= p.Used;
                continue;
            }
            const std::size_t n = std::min<std::size_t>(Count, p.Used - Offset);
            if (ToPieces)
                std::memmove(p.Data + Offset, Other, n);
            else
                std::memmove(Other, p.Data + Offset, n);
            Other += n;
            Count -= n;
            Offset = 0;
        }
    }
    std::vector<TEncryptedPiece>& FPieces;
};

} // namespace

// ------------------------------------------------------------ settings

TCREncryptor::TCREncryptor(TComponent* AOwner)
    : TComponent(AOwner), FHashSHA1(std::make_unique<THash_SHA1>()), FHashMD5(std::make_unique<THash_MD5>()),
      FHashSHA2_256(std::make_unique<THash_SHA2_256>()), FHashSHA2_512(std::make_unique<THash_SHA2_512>()) {}

TCREncryptor::~TCREncryptor() {
    std::fill(FKey.begin(), FKey.end(), 0);
    std::fill(FKeyFromPassword.begin(), FKeyFromPassword.end(), 0);
}

// Dropping the cipher object makes the next CheckEncryptor build and key one for the new
// algorithm; the key or password itself is kept.
void TCREncryptor::SetEncryptionAlgorithm(TCREncryptionAlgorithm Value) {
    if (Value == FEncryptionAlgorithm) return;
    FEncryptionAlgorithm = Value;
    FEncryptor.reset();
}

// An explicit key replaces the password. A Count of zero or less leaves the key empty, and since
// the password is cleared too, CheckEncryptor then throws SInvalidKey.
void TCREncryptor::SetKey(const void* Key, int Offset, int Count) {
    if (Key == nullptr && Count > 0) throw Exception(SAssertion);
    const auto* p = static_cast<const std::uint8_t*>(Key) + (Key ? Offset : 0);
    FKey.assign(p, p + std::max(Count, 0));
    FPassword.clear();
    FEncryptor.reset();
    CheckEncryptor();
}

void TCREncryptor::SetPassword(const std::string& Value) {
    // After SetKey the stored password is empty, so setting an empty password returns here and
    // leaves the explicit key in force.
    if (Value == FPassword) return;
    FPassword = Value;
    FKey.clear();
    // Has to run before CheckEncryptor, which cuts the cipher key out of FKeyFromPassword.
    Password2Key();
    FEncryptor.reset();
    CheckEncryptor();
}

// Hashes the password as UTF-16 text, low byte first, and joins the four digests: 20 + 16 + 32 +
// 64 = 132 bytes. CheckEncryptor uses the leading bytes, so a 32-byte key is the whole SHA-1
// digest plus 12 bytes of MD5. Changing the text encoding or the order of the hashes would make
// values stored under a password unreadable.
void TCREncryptor::Password2Key() {
    if (FPassword.empty()) return;
    const std::u16string wide = Utf8ToUtf16(FPassword);
    TBytes bytes;
    for (char16_t c : wide) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    FKeyFromPassword.clear();
    for (THashAlgorithm* h : {FHashSHA1.get(), FHashMD5.get(), FHashSHA2_256.get(), FHashSHA2_512.get()}) {
        h->Initialize();
        const TBytes d = h->ComputeHash(bytes);
        FKeyFromPassword.insert(FKeyFromPassword.end(), d.begin(), d.end());
    }
    std::fill(bytes.begin(), bytes.end(), 0);
}

// Must agree with the digest length of the hash CheckEncryptor selects, because EncryptBytes
// copies this many bytes out of the computed digest.
int TCREncryptor::HashSize() const {
    switch (FHashAlgorithm) {
    case haSHA1:
        return 20;
    case haMD5:
        return 16;
    case haSHA2_256:
        return 32;
    case haSHA2_512:
        return 64;
    }
    throw Exception(SAssertion);
}

// Called before each use of the cipher. The hash is selected anew every time, so a changed
// FHashAlgorithm takes effect without rebuilding the cipher, while the cipher object is created
// only when a setter has dropped it or none exists yet.
void TCREncryptor::CheckEncryptor() {
    switch (FHashAlgorithm) {
    case haSHA1:
        FHash = FHashSHA1.get();
        break;
    case haMD5:
        FHash = FHashMD5.get();
        break;
    case haSHA2_256:
        FHash = FHashSHA2_256.get();
        break;
    case haSHA2_512:
        FHash = FHashSHA2_512.get();
        break;
    default:
        throw Exception(SAssertion);
    }
    if (!FEncryptor) {
        switch (FEncryptionAlgorithm) {
        case eaTripleDES:
            FEncryptor = std::make_unique<TCipher_3DES>();
            break;
        case eaBlowfish:
            FEncryptor = std::make_unique<TCipher_Blowfish>();
            break;
        case eaAES128:
        case eaAES192:
        case eaAES256:
            FEncryptor = std::make_unique<TCipher_Rijndael>();
            break;
        case eaCast128:
            FEncryptor = std::make_unique<TCipher_Cast128>();
            break;
        case eaRC4:
            FEncryptor = std::make_unique<TCipher_RC4>();
            break;
        default:
            throw Exception(SAssertion);
        }
        FEncryptor->SetMode(cmCBC);
    }
    // A keyed block cipher is reused as it stands. RC4 is a running keystream, so it is keyed
    // again on every call.
    if (FEncryptor->Initialized() && FEncryptionAlgorithm != eaRC4) return;
    if (!FKey.empty()) {
        FEncryptor->SetKey(FKey);
        return;
    }
    if (FPassword.empty()) throw Exception(SInvalidKey);
    int k = 0;
    switch (FEncryptionAlgorithm) {
    case eaAES128:
        k = 16;
        break;
    case eaAES192:
        k = 24;
        break;
    case eaAES256:
        k = 32;
        break;
    default:
        // The cap at 32 matches the size check below, which guarantees that begin() + k stays
        // inside the derived bytes.
        k = std::min(FEncryptor->KeySize(), 32);
    }
    if (FKeyFromPassword.size() < 32) throw Exception(SAssertion);
    FEncryptor->SetKey(TBytes(FKeyFromPassword.begin(), FKeyFromPassword.begin() + k));
}

// The stored 8 IV bytes followed by zero bytes up to the block size.
void TCREncryptor::SetStoredIV(const std::uint8_t* Iv) {
    TBytes iv(FEncryptor->BlockSize(), 0);
    // A null Iv leaves the vector all zero, as ehNone needs because it stores no IV. With 16-byte
    // blocks, 8 stored bytes are followed by 8 zeros. Encoding and decoding must both build it
    // this way or the first block will not match.
    if (Iv) std::memcpy(iv.data(), Iv, IV_LEN);
    FEncryptor->Set_IV(iv);
}

// ------------------------------------------------------------ encrypting

TBytes TCREncryptor::EncryptBytes(const std::uint8_t* Data, std::uint32_t& Length) {
    if (Data == nullptr && Length != 0) throw Exception(SAssertion);
    CheckEncryptor();
    // Without a header the output is as long as the input, so Length stays as passed in.
    if (FDataHeader == ehNone) {
        SetStoredIV(nullptr);
        TBytes out(Data, Data + Length);
        if (!out.empty()) FEncryptor->EncodeBuffer(out.data(), out.data(), out.size());
        return out;
    }
    const std::uint32_t B = FEncryptor->BlockSize();
    const std::uint32_t H = FDataHeader == ehTagAndHash ? HashSize() : 0;
    const std::uint32_t L = Length;
    // Rounds up past marker, length word, data and digest, always leaving 1 to B padding bytes.
    // With B = 8, H = 20 and L = 5: (5 + 8 + 20) / 8 + 1 = 5 blocks, so n = 40, the padding is 7
    // bytes and the stored value is 64 bytes.
    const std::uint32_t n = B * ((L + 8 + H) / B + 1);
    TBytes out(24 + n);
    std::memcpy(out.data(), KEY_GUID, KEY_GUID_LEN);
    GlobalRandom().Random(out.data() + 16, IV_LEN);
    SetStoredIV(out.data() + 16);
    PutLE32(kMarker, out.data() + 24);
    PutLE32(L, out.data() + 28);
    if (L > 0) std::memcpy(out.data() + 32, Data, L);
    GlobalRandom().Random(out.data() + 32 + L, static_cast<int>(n - 8 - L - H));
    if (H > 0) {
        FHash->Initialize();
        // The digest covers the plaintext alone, without marker, length or padding, since
        // DecryptPieces can rehash only the L bytes it recovers.
        const TBytes digest = FHash->ComputeHash(Data, 0, static_cast<int>(L));
        std::memcpy(out.data() + 24 + n - H, digest.data(), H);
    }
    // Enciphers from the marker to the end of the padding. The digest in the last H bytes stays
    // clear and must be left out here, because DecryptPieces reads it without deciphering.
    FEncryptor->EncodeBuffer(out.data() + 24, out.data() + 24, n - H);
    Length = static_cast<std::uint32_t>(out.size());
    return out;
}

Variant TCREncryptor::Encrypt(const std::uint8_t* Data, std::uint16_t DataType, std::uint32_t& Length) {
    // Checked before any work is done. Blobs are refused here although Decrypt accepts them as
    // piece lists.
    if (DataType != kString && DataType != kWideString && DataType != kBytes && DataType != kMemo &&
        DataType != kWideMemo)
        throw Exception(SCantEncryptType + std::to_string(DataType));
    const TBytes stored = EncryptBytes(Data, Length);
    if (DataType == kBytes) {
        Length = static_cast<std::uint32_t>(stored.size());
        return Variant::FromBytes(stored);
    }
    // Text columns get two hex digits per stored byte, so a 64-byte value becomes 128 characters.
    // Length counts characters for the two string types and bytes for the memo types, which makes
    // 256 for a wide memo.
    const std::string hex = ToHex(stored.data(), stored.size());
    switch (DataType) {
    case kString:
        Length = static_cast<std::uint32_t>(hex.size());
        return Variant(std::string_view(hex));
    case kWideString: {
        const std::u16string wide(hex.begin(), hex.end());
        Length = static_cast<std::uint32_t>(wide.size());
        return Variant(std::u16string_view(wide));
    }
    case kMemo:
        Length = static_cast<std::uint32_t>(hex.size());
        return Variant::FromBytes(TBytes(hex.begin(), hex.end()));
    default: { // kWideMemo
        TBytes bytes;
        // Hex digits are ASCII, so adding a zero byte after each one gives UTF-16 with the low
        // byte first.
        for (char c : hex)
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(c), 0});
        Length = static_cast<std::uint32_t>(bytes.size());
        return Variant::FromBytes(bytes);
    }
    }
}

// ------------------------------------------------------------ decrypting

void TCREncryptor::Decrypt(void* Data, std::uint16_t DataType, std::uint32_t& Length,
                           TCRDecryptedDataType& DecryptedDataType) {
    if (Data == nullptr) throw Exception(SAssertion);
    // Stands for every early return below: a value without the identifier is handed back as plain
    // data.
    DecryptedDataType = ddtNonEncrypted;
    const bool known = DataType == kString || DataType == kWideString || DataType == kBytes ||
                       DataType == kBlob || DataType == kMemo || DataType == kWideMemo;
    // String types are measured up to their terminator, and the Length passed in is overwritten.
    if (DataType == kString) Length = static_cast<std::uint32_t>(std::strlen(static_cast<const char*>(Data)));
    if (DataType == kWideString) {
        const auto* w = static_cast<const char16_t*>(Data);
        std::uint32_t n = 0;
        while (w[n] != 0)
            ++n;
        Length = n;
    }
    // No identifier marks values in this mode, so whatever comes in is deciphered. This branch
    // precedes the type check, and a type not listed in known is taken as raw bytes.
    if (FDataHeader == ehNone) {
        CheckEncryptor();
        DecryptedDataType = ddtDecrypted;
        if (DataType == kString || DataType == kMemo)
            Length = HexToBytesInPlace<char>(Data, Length);
        else if (DataType == kWideString || DataType == kWideMemo)
            Length = HexToBytesInPlace<char16_t>(Data, Length);
        if (DataType == kBlob) {
            auto& pieces = *static_cast<std::vector<TEncryptedPiece>*>(Data);
            DecryptPieces(pieces, Length, false, DecryptedDataType, false);
        } else {
            std::vector<TEncryptedPiece> one{{static_cast<std::uint8_t*>(Data), Length}};
            DecryptPieces(one, Length, false, DecryptedDataType, false);
        }
        return;
    }
    if (!known) throw Exception(SCantEncryptType + std::to_string(DataType));

    if (DataType == kBlob) {
        auto& pieces = *static_cast<std::vector<TEncryptedPiece>*>(Data);
        PieceBuffer all(pieces);
        // The identifier is looked for in the first piece only, which must hold all 16 bytes of
        // it; otherwise Length reports the total size and the pieces stay untouched.
        if (all.Size() < KEY_GUID_LEN || pieces.empty() || pieces[0].Used < KEY_GUID_LEN ||
            std::memcmp(pieces[0].Data, KEY_GUID, KEY_GUID_LEN) != 0) {
            Length = static_cast<std::uint32_t>(all.Size());
            return;
        }
        // Comes after the identifier test, so plain values can be read even when no key or
        // password is set.
        CheckEncryptor();
        DecryptPieces(pieces, Length, true, DecryptedDataType, false);
        return;
    }
    if (DataType == kBytes) {
        if (Length < KEY_GUID_LEN || std::memcmp(Data, KEY_GUID, KEY_GUID_LEN) != 0) return;
    } else {
        const bool wide = DataType == kWideString || DataType == kWideMemo;
        // Tests the hex text before converting it, since the conversion overwrites the characters
        // and a plain value must come back unchanged.
        if (!(wide ? StartsWithGuidHex<char16_t>(Data, Length) : StartsWithGuidHex<char>(Data, Length)))
            return;
        Length = wide ? HexToBytesInPlace<char16_t>(Data, Length) : HexToBytesInPlace<char>(Data, Length);
    }
    CheckEncryptor();
    std::vector<TEncryptedPiece> one{{static_cast<std::uint8_t*>(Data), Length}};
    // Only kBytes values may carry zero padding from a fixed-length column, so only they ask for
    // it to be stripped.
    DecryptPieces(one, Length, true, DecryptedDataType, DataType == kBytes);
}

void TCREncryptor::DecryptPieces(std::vector<TEncryptedPiece>& Pieces, std::uint32_t& Length, bool Header,
                                 TCRDecryptedDataType& DecryptedDataType, bool FixedBytes) {
    PieceBuffer buf(Pieces);
    const std::uint64_t T = buf.Size();
    const std::uint32_t B = FEncryptor->BlockSize();
    if (!Header) {
        SetStoredIV(nullptr);
        // Whole blocks through the scratch buffer, so blocks that straddle
        // two pieces are handled like any other.
        for (std::uint64_t off = 0; off < T; off += B) {
            // The last round may be shorter than a block: with T = 20 and B = 8 the sizes are 8, 8
            // and 4.
            const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(B, T - off));
            buf.Read(off, FTmpBuffer, k);
            FEncryptor->DecodeBuffer(FTmpBuffer, FTmpBuffer, k);
            buf.Write(off, FTmpBuffer, k);
        }
        Length = static_cast<std::uint32_t>(T);
        return;
    }
    std::uint32_t H = FDataHeader == ehTagAndHash ? HashSize() : 0;
    // The smallest value has 24 bytes of identifier and IV, 8 of marker and length, and the
    // digest. With IgnoreInvalidHashLength set, one too short for the full digest is tried with
    // BUG_HASH_LENGTH digest bytes instead.
    if (T < H + 32) {
        if (IgnoreInvalidHashLength && T >= 34)
            H = BUG_HASH_LENGTH;
        else
            throw Exception(SInvalidEncDataSize);
    }
    std::uint64_t m = T - 24;
    std::uint8_t iv[IV_LEN];
    buf.Read(16, iv, IV_LEN);
    if (FixedBytes) {
        // A fixed-length column pads the value with zeros.
        std::uint8_t last = 0;
        while (m > B && (buf.Read(24 + m - 1, &last, 1), last == 0))
            --m;
        // Trailing zeros may belong to the value itself, so the length is rounded back up to whole
        // blocks: with B = 8, a last non-zero byte at position 39 gives m = 40.
        m = (m + B - 1) / B * B;
        if (24 + m > T) throw Exception(SInvalidEncDataSize); // would read past the value
    }
    if (m % B != 0) throw Exception(SInvalidEncDataSize);

    std::uint64_t c = 0;
    std::uint32_t L = 0;
    const auto readFirstBlock = [&] {
        // Restarts the chain, which matters when the block is deciphered a second time with
        // another H.
        SetStoredIV(iv);
        // A value whose zero padding leaves less than the digest and the
        // length word is damaged (m - H would wrap around).
        if (m < H + 8) throw EInvalidEncData(SEncDataCorrupt);
        // The enciphered length; the check above keeps it at 8 or more, so c - 8 below cannot
        // wrap.
        c = m - H;
        const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(B, c));
        buf.Read(24, FTmpBuffer, k);
        FEncryptor->DecodeBuffer(FTmpBuffer, FTmpBuffer, k);
        L = GetLE32(FTmpBuffer + 4);
    };
    readFirstBlock();
    // A length beyond what the region can hold points to a wrong key, damage or a digest of
    // another size. Only the last is retried, and only when IgnoreInvalidHashLength allows it.
    if (L > c - 8) {
        if (!IgnoreInvalidHashLength) throw EInvalidEncData(SEncDataCorrupt);
        H = BUG_HASH_LENGTH;
        readFirstBlock();
        if (L > c - 8) throw EInvalidEncData(SEncDataCorrupt);
    }
    const std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(B, c));
    std::uint8_t digest[64] = {};
    if (H > 0) buf.Read(24 + c, digest, H); // the clear digest, before anything moves
    // The marker and length word are dropped. With 8-byte blocks they fill the first block, so
    // nothing is written yet.
    buf.Write(0, FTmpBuffer + 8, std::min<std::size_t>(first - 8, L));
    // The rest of the enciphered region, block by block; each block's
    // plaintext lands 32 bytes before where it was read, behind the reading.
    std::uint64_t written = first - 8;
    // Stops once the value is complete, so blocks holding only padding are not deciphered. With B
    // = 16, H = 20 and L = 20, the first block gives 8 bytes; the block read at 40 is written at 8
    // and supplies the other 12.
    for (std::uint64_t off = 24 + first; off < 24 + c && written < L; off += B) {
        const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(B, 24 + c - off));
        buf.Read(off, FTmpBuffer, k);
        FEncryptor->DecodeBuffer(FTmpBuffer, FTmpBuffer, k);
        const auto keep = static_cast<std::size_t>(std::min<std::uint64_t>(k, L - written));
        buf.Write(written, FTmpBuffer, keep);
        written += k;
    }
    // Clears the last deciphered block out of the member buffer, which lives on after the call.
    std::memset(FTmpBuffer, 0, sizeof FTmpBuffer);
    DecryptedDataType = ddtDecrypted;
    Length = L;
    if (H > 0) {
        FHash->Initialize();
        // Works on the plaintext now at the front of the pieces, so it must run before Truncate
        // changes their sizes.
        buf.Hash(*FHash, L);
        FHash->TransformFinalBlock(nullptr, 0);
        const TBytes& actual = FHash->Hash();
        const bool single = Pieces.size() == 1;
        bool ok = std::memcmp(actual.data(), digest, H) == 0;
        // A second chance under IgnoreInvalidHashLength, for single-piece values only: the last
        // two bytes of the whole value are compared with the first two of the computed digest.
        if (!ok && IgnoreInvalidHashLength && single && T >= 2) {
            std::uint8_t tail[2] = {};
            buf.Read(T - 2, tail, 2);
            ok = std::memcmp(actual.data(), tail, 2) == 0;
        }
        if (!ok) {
            // By now the plaintext has replaced the stored bytes. ihFail leaves by exception
            // before Truncate, ihSkipData sets Length to 0 so that Truncate empties every piece,
            // and ihIgnoreError delivers the value as deciphered.
            switch (FInvalidHashAction) {
            case ihFail:
                throw EInvalidHash(SInvalidHash);
            case ihSkipData:
                Length = 0;
                DecryptedDataType = ddtError;
                break;
            case ihIgnoreError:
                break;
            }
        }
    }
    // Blob callers see the new size in their pieces; for the other types the list is a local of
    // Decrypt, and Length alone carries the result.
    buf.Truncate(Length);
}

// ------------------------------------------------------------ form data

void TCREncryptor::EncryptPassword(TBytes& Bytes) {
    // Inverts every bit, so applying it twice restores the input and DecryptPassword is the same
    // operation.
    for (auto& b : Bytes)
        b = static_cast<std::uint8_t>(~b);
}

void TCREncryptor::DecryptPassword(TBytes& Bytes) {
    for (auto& b : Bytes)
        b = static_cast<std::uint8_t>(~b);
}

// The form text of a password: "A" is 41 00 in UTF-16, inverted BE FF, and so written as "BEFF".
std::string TCREncryptor::EncryptToHex(const std::string& Value) {
    TBytes bytes;
    for (char16_t c : Utf8ToUtf16(Value))
        bytes.insert(bytes.end(), {std::uint8_t(c & 0xFF), std::uint8_t(c >> 8)});
    EncryptPassword(bytes);
    return ToHex(bytes.data(), bytes.size());
}

std::string TCREncryptor::DecryptFromHex(const std::string& Value) {
    std::string text = Value;
    // Works on a copy because the conversion overwrites its input. Reading ends at the first pair
    // that is not hex, and a byte left without a partner is dropped below.
    const std::uint32_t n = HexToBytesInPlace<char>(text.data(), static_cast<std::uint32_t>(text.size()));
    TBytes bytes(text.begin(), text.begin() + n);
    DecryptPassword(bytes);
    std::u16string wide;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        wide += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    return Utf16ToUtf8(wide);
}

// ------------------------------------------------------------ bound methods

TBytesEncryptionMethod TCREncryptorUtils::BytesEncryptor(TCREncryptor& Obj) {
    // The returned function refers to Obj rather than owning it, so Obj must outlive it; the same
    // holds for the two functions below.
    return [&Obj](const std::uint8_t* Data, std::uint32_t& Length) { return Obj.EncryptBytes(Data, Length); };
}

TEncryptionMethod TCREncryptorUtils::Encryptor(TCREncryptor& Obj) {
    return [&Obj](const std::uint8_t* Data, std::uint16_t DataType, std::uint32_t& Length) {
        return Obj.Encrypt(Data, DataType, Length);
    };
}

TDecryptionMethod TCREncryptorUtils::Decryptor(TCREncryptor& Obj) {
    return [&Obj](void* Data, std::uint16_t DataType, std::uint32_t& Length, TCRDecryptedDataType& Out) {
        Obj.Decrypt(Data, DataType, Length, Out);
    };
}

// ---------------------------------------------------------------- form data

namespace {

// The position in each table is the enumeration's numeric value, used for both reading and
// writing, so the order must follow the declarations.
const char* const DataHeaderNames[] = {"ehTagAndHash", "ehTag", "ehNone"};
const char* const EncryptionAlgorithmNames[] = {"eaTripleDES", "eaBlowfish", "eaAES128", "eaAES192",
                                                "eaAES256",    "eaCast128",  "eaRC4"};
const char* const HashAlgorithmNames[] = {"haSHA1", "haMD5", "haSHA2_256", "haSHA2_512"};
const char* const InvalidHashActionNames[] = {"ihFail", "ihSkipData", "ihIgnoreError"};

// An enumeration stored as its identifier when it is not the default; an
// identifier the type does not have fails the read.
template <class E, std::size_t N>
void DefineEnum(TFiler& Filer, const char* Name, E Current, E Default, const char* const (&Names)[N],
                std::function<void(E)> Set) {
    // The handlers keep a reference to Names, which therefore has to be an array that outlives the
    // filer's use of it, as the file-level tables do.
    Filer.DefineCheckedProperty(
        Name,
        [Set = std::move(Set), &Names](TReader& r) {
            const std::string ident = r.ReadIdent();
            for (std::size_t i = 0; i < N; ++i)
                if (SameText(ident, Names[i])) {
                    // A checking pass still validates the identifier but leaves the object
                    // unchanged.
                    if (!r.Checking()) Set(static_cast<E>(i));
                    return;
                }
            throw EReadError("Invalid property value: " + ident);
        },
        [Current, &Names](TWriter& w) { w.WriteIdent(Names[static_cast<std::size_t>(Current)]); },
        Current != Default && static_cast<std::size_t>(Current) < N);
}

} // namespace

void TCREncryptor::DefinePublished(TFiler& Filer) {
    // A setting equal to the default given here is not written, so a new object must start with
    // the same defaults or a reloaded form would differ.
    DefineEnum<TCREncDataHeader>(Filer, "DataHeader", FDataHeader, ehTagAndHash, DataHeaderNames,
                                 [this](TCREncDataHeader v) { SetDataHeader(v); });
    DefineEnum<TCREncryptionAlgorithm>(Filer, "EncryptionAlgorithm", FEncryptionAlgorithm, eaBlowfish,
                                       EncryptionAlgorithmNames,
                                       [this](TCREncryptionAlgorithm v) { SetEncryptionAlgorithm(v); });
    DefineEnum<TCRHashAlgorithm>(Filer, "HashAlgorithm", FHashAlgorithm, haSHA1, HashAlgorithmNames,
                                 [this](TCRHashAlgorithm v) { SetHashAlgorithm(v); });
    DefineEnum<TCRInvalidHashAction>(Filer, "InvalidHashAction", FInvalidHashAction, ihFail,
                                     InvalidHashActionNames,
                                     [this](TCRInvalidHashAction v) { SetInvalidHashAction(v); });
}

void TCREncryptor::DefineProperties(TFiler& Filer) {
    // Written only when a password is set; a key given through SetKey is not stored with the form.
    Filer.DefineCheckedProperty(
        "EncryptedPassword",
        [this](TReader& r) {
            // Read even in a checking pass, so that the reader moves past the value; only the
            // assignment is held back.
            const std::string text = r.ReadString();
            if (!r.Checking()) ReadEncryptedPassword(text);
        },
        [this](TWriter& w) {
            std::string text;
            WriteEncryptedPassword(text);
            w.WriteString(text);
        },
        !FPassword.empty());
    // Older forms kept the password in plain text.
    Filer.DefineCheckedProperty(
        "Password",
        [this](TReader& r) {
            const std::string text = r.ReadString();
            if (!r.Checking()) SetPassword(text);
        },
        nullptr, false);
}
