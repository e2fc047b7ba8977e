// Field value encryptor: the stored form byte by byte, password keys, hex
// text, blob pieces, the hash-failure policies and the framing errors.
#include "net/CRCipher.h"
#include "net/CREncryption.h"
#include "net/CRHash.h"
#include "support/FormData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// Column type codes passed to Encrypt and Decrypt. With kBlob the data argument is a list of
// pieces instead of one buffer.
constexpr std::uint16_t kString = 1, kWideString = 3, kBytes = 27, kBlob = 31, kMemo = 32, kWideMemo = 33;

TBytes Bytes(const std::string& s) {
    return TBytes(s.begin(), s.end());
}

// Widens each character with a zero high byte, which is UTF-16LE only for ASCII text.
TBytes Utf16(const std::string& ascii) {
    TBytes b;
    for (char c : ascii)
        b.insert(b.end(), {static_cast<std::uint8_t>(c), 0});
    return b;
}

// The rvalue reference lets callers pass a temporary hash object, so every digest starts from a
// new one.
TBytes Digest(THashAlgorithm&& h, const TBytes& data) {
    return h.ComputeHash(data);
}

// Decrypts a byte value with the encryptor's public entry point.
TBytes DecryptBytes(TCREncryptor& e, TBytes stored, TCRDecryptedDataType& status) {
    // `length` carries the stored size in and the plain size out. Decrypt writes over its buffer,
    // and `stored` is taken by value so that callers can decrypt the same bytes again.
    std::uint32_t length = static_cast<std::uint32_t>(stored.size());
    e.Decrypt(stored.data(), kBytes, length, status);
    stored.resize(length);
    return stored;
}

// Checks the layout for a 10-byte value: 16 bytes of identifier, 8 of IV, 20 of encrypted region
// and 20 of SHA-1 digest. The region holds an 8-byte header, the value and 2 filler bytes, whose
// content is not checked.
TEST(Encryptor, StoredFormIsExactByteForByte) {
    TCREncryptor e; // Blowfish, SHA-1, tag and hash
    e.SetPassword("segredo");
    const TBytes plain = Bytes("0123456789");
    std::uint32_t length = 10;
    const TBytes stored = e.EncryptBytes(plain.data(), length);
    // n = 8 * ((10 + 8 + 20) div 8 + 1) = 40: 64 bytes in all.
    ASSERT_EQ(stored.size(), 64u);
    // `length` is also an output: it went in as the plain size, 10, and comes back as the stored
    // size.
    EXPECT_EQ(length, 64u);
    EXPECT_EQ(std::memcmp(stored.data(), KEY_GUID, 16), 0);
    // The digest is taken over the plain value and stored after the encrypted region without being
    // encrypted itself.
    EXPECT_EQ(TBytes(stored.begin() + 44, stored.end()), Digest(THash_SHA1(), plain));

    // The key is the SHA-1 of the UTF-16LE password followed by 12 bytes of its MD5.
    TBytes key = Digest(THash_SHA1(), Utf16("segredo"));
    const TBytes md5 = Digest(THash_MD5(), Utf16("segredo"));
    // SHA-1 gives 20 bytes, so 12 bytes of MD5 complete a 32-byte key.
    key.insert(key.end(), md5.begin(), md5.begin() + 12);
    TCipher_Blowfish bf;
    bf.SetKey(key);
    // The IV is read back from the stored form, since decoding must start from the one used for
    // this value.
    bf.Set_IV(TBytes(stored.begin() + 16, stored.begin() + 24));
    TBytes region(stored.begin() + 24, stored.begin() + 44); // two blocks and a 4-byte tail
    bf.DecodeBuffer(region.data(), region.data(), region.size());
    // The header is four fixed bytes followed by the plain length as a little-endian 32-bit
    // number, here 10. That length is what separates the value from the filler.
    EXPECT_EQ(TBytes(region.begin(), region.begin() + 8), (TBytes{0x0D, 0xF0, 0xAD, 0xBA, 10, 0, 0, 0}));
    EXPECT_EQ(TBytes(region.begin() + 8, region.begin() + 18), plain);

    TCRDecryptedDataType status;
    EXPECT_EQ(DecryptBytes(e, stored, status), plain);
    EXPECT_EQ(status, ddtDecrypted);
}

TEST(Encryptor, PasswordKeysFollowTheDigests) {
    struct Case {
        TCREncryptionAlgorithm algorithm;
        int sha1Bytes, md5Bytes;
    };
    // The byte counts add up to the key length of each cipher: 16 comes from SHA-1 alone, 24 is 20
    // + 4 and 32 is 20 + 12.
    const Case cases[] = {{eaAES128, 16, 0}, {eaTripleDES, 20, 4}, {eaCast128, 16, 0}, {eaAES256, 20, 12}};
    for (const auto& c : cases) {
        TCREncryptor e;
        e.SetEncryptionAlgorithm(c.algorithm);
        e.SetDataHeader(ehNone);
        e.SetPassword("chave");
        TBytes key = Digest(THash_SHA1(), Utf16("chave"));
        // Cuts the 20-byte SHA-1 to 16 for the 128-bit keys and leaves it whole for the longer
        // ones.
        key.resize(c.sha1Bytes);
        const TBytes md5 = Digest(THash_MD5(), Utf16("chave"));
        key.insert(key.end(), md5.begin(), md5.begin() + c.md5Bytes);
        const TBytes plain(32, 0x5A);
        std::uint32_t length = 32;
        // With ehNone the stored form is the ciphertext alone, so it can be compared directly with
        // the output of the bare cipher. The 32 bytes are whole blocks for 8-byte and 16-byte
        // ciphers alike.
        const TBytes stored = e.EncryptBytes(plain.data(), length);
        std::unique_ptr<TSymmetricAlgorithm> ref;
        if (c.algorithm == eaTripleDES)
            ref = std::make_unique<TCipher_3DES>();
        else if (c.algorithm == eaCast128)
            ref = std::make_unique<TCipher_Cast128>();
        else
            ref = std::make_unique<TCipher_Rijndael>();
        ref->SetKey(key); // zero IV, as ehNone uses
        TBytes expected = plain;
        ref->EncodeBuffer(expected.data(), expected.data(), expected.size());
        EXPECT_EQ(stored, expected) << c.algorithm;
    }
}

TEST(Encryptor, EveryAlgorithmHashAndColumnTypeRoundTrips) {
    std::mt19937 rng(11);
    for (auto algorithm : {eaTripleDES, eaBlowfish, eaAES128, eaAES192, eaAES256, eaCast128, eaRC4})
        for (auto hash : {haSHA1, haMD5, haSHA2_256, haSHA2_512})
            for (auto header : {ehTagAndHash, ehTag, ehNone}) {
                TCREncryptor e;
                e.SetEncryptionAlgorithm(algorithm);
                e.SetHashAlgorithm(hash);
                e.SetDataHeader(header);
                // The password holds a two-byte UTF-8 character, so key derivation is also
                // exercised on text outside ASCII.
                e.SetPassword("p\xC3\xA3o");
                const std::string plain =
                    "Mesa " + std::to_string(rng() % 1000) + std::string(rng() % 70, 'x');
                const std::string what =
                    std::to_string(algorithm) + "/" + std::to_string(hash) + "/" + std::to_string(header);
                // kBlob is left out because it takes a list of pieces; the blob test further down
                // covers it.
                for (std::uint16_t type : {kString, kWideString, kBytes, kMemo, kWideMemo}) {
                    std::uint32_t length = static_cast<std::uint32_t>(plain.size());
                    const Variant v =
                        e.Encrypt(reinterpret_cast<const std::uint8_t*>(plain.data()), type, length);
                    // Starting from ddtError means a Decrypt that never sets the status fails the
                    // check below.
                    TCRDecryptedDataType status = ddtError;
                    std::string back;
                    if (type == kString) {
                        std::string text = v.AsString();
                        // For string columns the returned length counts hex digits, two per stored
                        // byte, and Decrypt expects that same count.
                        EXPECT_EQ(text.size(), length);
                        EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
                        e.Decrypt(text.data(), type, length, status);
                        back.assign(text.data(), length);
                    } else if (type == kWideString) {
                        std::u16string text = v.AsWideString();
                        EXPECT_EQ(text.size(), length);
                        e.Decrypt(text.data(), type, length, status);
                        // Decrypt leaves the plain bytes at the start of the UTF-16 buffer, and
                        // `length` now counts bytes. The buffer is therefore read as char and not
                        // as 16-bit units.
                        back.assign(reinterpret_cast<const char*>(text.data()), length);
                    } else {
                        TBytes b = v.AsBytes();
                        EXPECT_EQ(b.size(), type == kMemo ? length : type == kWideMemo ? length : length);
                        // For kWideMemo Encrypt reports bytes while Decrypt takes the number of
                        // two-byte units, hence the half. After the call `chars` holds the plain
                        // size in bytes.
                        std::uint32_t chars = type == kWideMemo ? length / 2 : length;
                        e.Decrypt(b.data(), type, chars, status);
                        back.assign(b.begin(), b.begin() + chars);
                    }
                    EXPECT_EQ(back, plain) << what << " type " << type;
                    EXPECT_EQ(status, ddtDecrypted) << what << " type " << type;
                }
            }
}

TEST(Encryptor, SizesOfTheStoredForm) {
    struct Case {
        TCREncryptionAlgorithm algorithm;
        TCREncDataHeader header;
        std::uint32_t plain, stored;
    };
    // With a tag, 24 bytes precede the region, which is rounded up past header, value and digest.
    // An empty value under eaAES128 gives 24 + 16 = 40; adding the 20-byte digest makes 28 bytes
    // to hold, so 24 + 32 = 56. For eaRC4 the region is 64 bytes although header and value need
    // only 38. With ehNone the stored size equals the plain size, even for 13 bytes or none.
    const Case cases[] = {
        {eaBlowfish, ehTagAndHash, 10, 64}, {eaAES128, ehTag, 0, 40},
        {eaAES128, ehTagAndHash, 0, 56},    {eaRC4, ehTag, 30, 88},
        {eaBlowfish, ehNone, 13, 13},       {eaAES256, ehNone, 0, 0},
    };
    for (const auto& c : cases) {
        TCREncryptor e;
        e.SetEncryptionAlgorithm(c.algorithm);
        e.SetDataHeader(c.header);
        e.SetKey(TBytes(32, 7).data(), c.algorithm == eaBlowfish ? 16 : 32);
        const TBytes plain(c.plain, 0x31);
        // EncryptBytes overwrites `length` with the stored size, so it has to be set again before
        // the second encryption.
        std::uint32_t length = c.plain;
        const TBytes stored = e.EncryptBytes(plain.data(), length);
        EXPECT_EQ(stored.size(), c.stored) << c.algorithm << "/" << c.header;
        // A hex string column holds two uppercase digits per byte.
        length = c.plain;
        EXPECT_EQ(e.Encrypt(plain.data(), kString, length).AsString().size(), 2 * c.stored);
    }
}

TEST(Encryptor, SameValueTwiceGivesDifferentStoredForms) {
    TCREncryptor e;
    // The array is a temporary that dies at the end of this statement, so the encryptor has to
    // take its own copy of the key.
    e.SetKey(TBytes(16, 1).data(), 16);
    const TBytes plain = Bytes("mesmo valor");
    std::uint32_t l1 = 11, l2 = 11;
    // Each call needs its own length variable, because the first would otherwise hand the stored
    // size to the second as the plain size.
    const TBytes a = e.EncryptBytes(plain.data(), l1), b = e.EncryptBytes(plain.data(), l2);
    // The IV kept in the stored form differs from one encryption to the next. Both values still
    // decrypt because each carries its own.
    EXPECT_NE(a, b);
    TCRDecryptedDataType status;
    EXPECT_EQ(DecryptBytes(e, a, status), plain);
    EXPECT_EQ(DecryptBytes(e, b, status), plain);
}

TEST(Encryptor, PlainValuesPassThroughUntouched) {
    TCREncryptor e;
    e.SetPassword("x1");
    struct Case {
        std::string text;
        std::uint16_t type;
    };
    // The 16-byte identifier takes 32 hex digits, so a shorter text cannot hold it. A value
    // without a full match must come back with its bytes and length as they were and the status
    // ddtNonEncrypted.
    const Case cases[] = {
        {"just a name", kString},
        {"C544E5292C9C42A5B94FE2791270290", kString},  // 31 characters: too short to be the identifier
        {"C544E5292C9C42A5B94FE27912702902AB", kMemo}, // last digit of the identifier differs
        {"plain bytes here", kBytes},
    };
    for (const auto& c : cases) {
        std::string buf = c.text;
        std::uint32_t length = static_cast<std::uint32_t>(buf.size());
        TCRDecryptedDataType status = ddtError;
        e.Decrypt(buf.data(), c.type, length, status);
        EXPECT_EQ(status, ddtNonEncrypted) << c.text;
        EXPECT_EQ(buf, c.text);
        EXPECT_EQ(length, c.text.size());
    }
}

TEST(Encryptor, InvalidHashPolicies) {
    TCREncryptor e;
    e.SetPassword("pw");
    const TBytes plain = Bytes("valor secreto");
    std::uint32_t length = static_cast<std::uint32_t>(plain.size());
    TBytes stored = e.EncryptBytes(plain.data(), length);
    // The digest fills the last 20 bytes, so this flips one bit there while the size and the
    // encrypted value stay intact. That is why ihIgnoreError can still return the right plain text
    // below.
    stored[stored.size() - 3] ^= 0x40; // a byte of the clear digest
    TCRDecryptedDataType status;
    // No action has been set yet, so this shows that the default is to throw. It also guards the
    // try block below, which would pass silently if nothing were thrown.
    EXPECT_THROW(DecryptBytes(e, stored, status), EInvalidHash);
    try {
        DecryptBytes(e, stored, status);
    } catch (const EInvalidHash& x) {
        EXPECT_EQ(x.Message(), "Encrypted data is corrupt - Invalid hash");
    }
    e.SetInvalidHashAction(ihSkipData);
    // ihSkipData reports the failure through a zero length and ddtError instead of an exception.
    EXPECT_TRUE(DecryptBytes(e, stored, status).empty());
    EXPECT_EQ(status, ddtError);
    e.SetInvalidHashAction(ihIgnoreError);
    EXPECT_EQ(DecryptBytes(e, stored, status), plain);
    EXPECT_EQ(status, ddtDecrypted);
}

TEST(Encryptor, FramingErrors) {
    TCREncryptor e;
    e.SetPassword("pw");
    const TBytes plain(40, 0x22);
    std::uint32_t length = 40;
    const TBytes stored = e.EncryptBytes(plain.data(), length);
    TCRDecryptedDataType status;
    // Too short for the digest, and not a whole number of blocks.
    for (std::size_t cut : {std::size_t{40}, stored.size() - 3}) {
        try {
            DecryptBytes(e, TBytes(stored.begin(), stored.begin() + cut), status);
            // Reached only when Decrypt returned without throwing; the failure is recorded and the
            // loop goes on to the next cut.
            ADD_FAILURE() << cut;
        } catch (const Exception& x) {
            EXPECT_EQ(x.Message(), "Invalid encrypted data size") << cut;
        }
    }
    // A fixed-length column whose zero padding eats into the digest: the
    // region left is smaller than the digest it should hold.
    TBytes padded(stored.begin(), stored.begin() + 24 + 16);
    // The result is 112 bytes, and 112 - 24 = 88 is eleven whole blocks, so the total length alone
    // does not give the damage away.
    padded.resize(stored.size() + 16, 0);
    EXPECT_THROW(DecryptBytes(e, padded, status), EInvalidEncData);
    // A wrong key reads a length header larger than the region.
    TCREncryptor other;
    other.SetPassword("another");
    EXPECT_THROW(DecryptBytes(other, stored, status), EInvalidEncData);
    // Types outside the table.
    std::uint32_t n = 4;
    try {
        (void)e.Encrypt(plain.data(), 9, n);
        ADD_FAILURE();
    } catch (const Exception& x) {
        // The message ends with the type code that was passed in.
        EXPECT_EQ(x.Message(), "Data type can't be encrypted: 9");
    }
}

TEST(Encryptor, KeyAndPasswordRules) {
    TCREncryptor e;
    std::uint32_t n = 1;
    const std::uint8_t b = 1;
    // A new encryptor has neither key nor password, so encrypting must fail before any output is
    // made.
    try {
        (void)e.EncryptBytes(&b, n);
        ADD_FAILURE();
    } catch (const Exception& x) {
        EXPECT_EQ(x.Message(), "Key is invalid. Set Key or Password first");
    }
    e.SetPassword("um");
    n = 1;
    const TBytes first = e.EncryptBytes(&b, n);
    e.SetPassword("um"); // the same text: nothing changes, the key stays
    TCRDecryptedDataType status;
    EXPECT_EQ(DecryptBytes(e, first, status), TBytes{1});
    EXPECT_THROW(e.SetPassword(""), Exception);
    // A key clears the password; a key of a length the cipher refuses fails.
    e.SetKey(TBytes(8, 3).data(), 8);
    EXPECT_EQ(e.Password(), "");
    e.SetEncryptionAlgorithm(eaAES128);
    n = 1;
    EXPECT_THROW((void)e.EncryptBytes(&b, n), Exception);
}

TEST(Encryptor, FixedLengthBytesColumnsDecryptWithTheirZeroPadding) {
    TCREncryptor e;
    e.SetKey(TBytes(16, 9).data(), 16);
    const TBytes plain = Bytes("abc");
    std::uint32_t length = 3;
    TBytes stored = e.EncryptBytes(plain.data(), length);
    // The stored form is 24 + 32 = 56 bytes and grows to 93. As 93 - 24 = 69 is not a multiple of
    // 8, the zeros must be dropped before the region is checked for whole blocks.
    stored.resize(stored.size() + 37, 0);
    TCRDecryptedDataType status;
    EXPECT_EQ(DecryptBytes(e, stored, status), plain);
}

TEST(Encryptor, BlobPiecesDecryptInPlaceLikeTheWholeValue) {
    std::mt19937 rng(5);
    for (auto header : {ehTagAndHash, ehNone})
        for (int round = 0; round < 30; ++round) {
            TCREncryptor e;
            // Alternates between 16-byte and 8-byte blocks, so that random cuts fall inside blocks
            // of both sizes.
            e.SetEncryptionAlgorithm(round % 2 ? eaAES128 : eaBlowfish);
            e.SetDataHeader(header);
            e.SetPassword("blob");
            TBytes plain(rng() % 300);
            for (auto& x : plain)
                x = static_cast<std::uint8_t>(rng());
            std::uint32_t length = static_cast<std::uint32_t>(plain.size());
            TBytes stored = e.EncryptBytes(plain.data(), length);
            // Cut the stored form into pieces of random sizes, some of 1 byte.
            std::vector<TBytes> storage;
            for (std::size_t off = 0; off < stored.size();) {
                // Takes 1 to 40 bytes, limited to what is left, so the last piece ends exactly at
                // the end of the stored form.
                const std::size_t k = std::min<std::size_t>(1 + rng() % 40, stored.size() - off);
                storage.emplace_back(stored.begin() + off, stored.begin() + off + k);
                off += k;
            }
            // The header test must come first: with ehNone an empty value is stored as nothing and
            // `storage` has no first element. With a tag and hash the stored form is at least 56
            // bytes, so storage[1] exists while the first piece is below 16.
            while (header != ehNone && storage[0].size() < 16) { // the identifier must sit in the first piece
                storage[0].insert(storage[0].end(), storage[1].begin(), storage[1].end());
                storage.erase(storage.begin() + 1);
            }
            // The pieces point into the buffers of `storage`, so they are built only after the
            // merging is finished; `storage` must not change from here on.
            std::vector<TEncryptedPiece> pieces;
            for (auto& s : storage)
                pieces.push_back({s.data(), static_cast<std::uint32_t>(s.size())});
            std::uint32_t out = 0;
            TCRDecryptedDataType status = ddtError;
            // `out` goes in as 0 because the input sizes come from the pieces; it returns the
            // total plain size.
            e.Decrypt(&pieces, kBlob, out, status);
            TBytes joined;
            // Decrypt sets Used to the number of plain bytes left in each piece. Joining those
            // parts in order gives the value, without header, filler or digest.
            for (const auto& p : pieces)
                joined.insert(joined.end(), p.Data, p.Data + p.Used);
            EXPECT_EQ(joined, plain) << header << " round " << round;
            EXPECT_EQ(out, plain.size());
            EXPECT_EQ(status, ddtDecrypted);
        }
}

TEST(Encryptor, PasswordFormDataIsComplementedHex) {
    TCREncryptor e;
    // No key or password is set here, so the conversion does not depend on one. The four UTF-8
    // bytes become three UTF-16 units, six bytes and so twelve hex digits.
    const std::string hex = e.EncryptToHex("Ab\xC3\xA7");
    EXPECT_EQ(hex, "BEFF9DFF18FF"); // ~'A',~0, ~'b',~0, ~0xE7,~0
    EXPECT_EQ(e.DecryptFromHex(hex), "Ab\xC3\xA7");
    // Unlike DecryptFromHex, which only returns the text, this stores it as the encryptor's
    // password.
    e.ReadEncryptedPassword(hex);
    EXPECT_EQ(e.Password(), "Ab\xC3\xA7");
}

// An encryptor of an older form, which kept its password in plain text.
class PlainPasswordEncryptor : public TCREncryptor {
public:
    // Reports the base class name, so the form it writes can be loaded into an ordinary
    // TCREncryptor.
    const char* ClassName() const noexcept override { return "TCREncryptor"; }
    // The base method is not called, so the plain "Password" entry takes the place of the
    // complemented one. The reader is null because this class is only used for writing.
    void DefineProperties(TFiler& Filer) override {
        Filer.DefineProperty(
            "Password", nullptr, [](TWriter& w) { w.WriteString("old secret"); }, true);
    }
};

TEST(Encryptor, SettingsAndPasswordRoundTripThroughFormData) {
    TCREncryptor written;
    written.SetName("Enc");
    // Each setting differs from its default; one left at its default would not be written, and
    // reading it back would prove nothing.
    written.SetEncryptionAlgorithm(eaAES256);
    written.SetHashAlgorithm(haSHA2_256);
    written.SetDataHeader(ehTag);
    written.SetInvalidHashAction(ihSkipData);
    written.SetPassword("Ab\xC3\xA7");
    const std::string form = testsupport::FormOf(written);
    EXPECT_NE(form.find("EncryptedPassword"), std::string::npos);
    EXPECT_NE(form.find("BEFF9DFF18FF"), std::string::npos);
    EXPECT_EQ(form.find("Ab\xC3\xA7"), std::string::npos) << "the password in plain text";

    TCREncryptor read;
    testsupport::LoadForm(form, read);
    EXPECT_EQ(read.EncryptionAlgorithm(), eaAES256);
    EXPECT_EQ(read.HashAlgorithm(), haSHA2_256);
    EXPECT_EQ(read.DataHeader(), ehTag);
    EXPECT_EQ(read.InvalidHashAction(), ihSkipData);
    EXPECT_EQ(read.Password(), "Ab\xC3\xA7");
    // What one encrypts the other decrypts.
    const std::string plain = "order 42";
    std::uint32_t length = static_cast<std::uint32_t>(plain.size());
    // Decrypting with the other object works only if algorithm, header and password were all
    // restored, since the key is derived from the password for the chosen cipher.
    TBytes stored = written.EncryptBytes(reinterpret_cast<const std::uint8_t*>(plain.data()), length);
    TCRDecryptedDataType status = ddtError;
    read.Decrypt(stored.data(), kBytes, length, status);
    EXPECT_EQ(status, ddtDecrypted);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data()), length), plain);

    // Defaults and an empty password leave nothing of the encryptor's own.
    TCREncryptor plainDefaults;
    const std::string defaults = testsupport::FormOf(plainDefaults);
    // Searching for "Password" also catches "EncryptedPassword", so both forms of the entry are
    // ruled out.
    for (const char* name :
         {"DataHeader", "EncryptionAlgorithm", "HashAlgorithm", "InvalidHashAction", "Password"})
        EXPECT_EQ(defaults.find(name), std::string::npos) << name;
    // An older form's plain password is read.
    PlainPasswordEncryptor older;
    TCREncryptor fromOlder;
    testsupport::LoadForm(testsupport::FormOf(older), fromOlder);
    EXPECT_EQ(fromOlder.Password(), "old secret");
}

} // namespace
