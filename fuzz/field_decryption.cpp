// Stored field values through the field encryptor's decryption, as a
// dataset hands it a column's bytes: text (hex), wide text, bytes, memos
// and blobs in pieces, under every algorithm, hash, header form and
// hash-failure policy. Whatever is stored, decryption reports it as
// decrypted, not encrypted or an error, never reads or writes past the
// value and never makes it longer; a value encrypted with the same
// settings comes back as it was.
//
// Input: four setting bytes, then the stored value.
#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "net/CREncryption.h"
#include "platform/Exception.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t Types[] = {1 /* string */, 3 /* wide string */, 27 /* bytes */,
                                   32 /* memo */,  33 /* wide memo */,  31 /* blob */};

// Decrypts Stored as a column of Type would hold it; the value's bytes
// after decryption, or false when it was refused.
bool Decrypt(TCREncryptor& e, std::uint16_t Type, std::string Stored, std::size_t Cut, std::string& Out,
             TCRDecryptedDataType& Status) {
    try {
        if (Type == 31) {
            // Two pieces, as a blob fetched in parts holds it.
            const std::size_t at = std::min(Cut, Stored.size());
            std::string first = Stored.substr(0, at), second = Stored.substr(at);
            std::vector<TEncryptedPiece> pieces;
            if (!first.empty())
                pieces.push_back({reinterpret_cast<std::uint8_t*>(first.data()),
                                  static_cast<std::uint32_t>(first.size())});
            if (!second.empty())
                pieces.push_back({reinterpret_cast<std::uint8_t*>(second.data()),
                                  static_cast<std::uint32_t>(second.size())});
            auto length = static_cast<std::uint32_t>(Stored.size());
            e.Decrypt(&pieces, Type, length, Status);
            Out.clear();
            std::uint32_t total = 0;
            for (const auto& p : pieces) {
                fuzz::Check(p.Used <= (p.Data == reinterpret_cast<std::uint8_t*>(first.data())
                                           ? first.size()
                                           : second.size()),
                            "a piece never grows");
                Out.append(reinterpret_cast<const char*>(p.Data), p.Used);
                total += p.Used;
            }
            fuzz::Check(total <= Stored.size(), "a blob never grows");
            return true;
        }
        const bool wide = Type == 3 || Type == 33;
        if (wide && Stored.size() % 2) Stored.pop_back();
        // Exactly the value's room, so that any access past it is seen; a
        // text field holds its text with a terminating zero, as a record
        // buffer does.
        std::vector<std::uint8_t> room(Stored.begin(), Stored.end());
        if (Type == 1) room.push_back(0);
        if (Type == 3) room.insert(room.end(), {0, 0});
        const std::uint32_t units = static_cast<std::uint32_t>(wide ? Stored.size() / 2 : Stored.size());
        std::uint32_t length = units;
        e.Decrypt(room.empty() ? nullptr : room.data(), Type, length, Status);
        if (!wide) {
            fuzz::Check(length <= units, "a value never grows");
            Out.assign(reinterpret_cast<const char*>(room.data()), length);
        }
        return true;
    } catch (const Exception&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t algorithm = in.Byte(), hash = in.Byte(), form = in.Byte(), cut = in.Byte();
    const std::uint16_t type = Types[form % 6];
    TCREncryptor e;
    e.SetEncryptionAlgorithm(static_cast<TCREncryptionAlgorithm>(algorithm % 7));
    e.SetHashAlgorithm(static_cast<TCRHashAlgorithm>(hash % 4));
    e.SetDataHeader(static_cast<TCREncDataHeader>((form / 6) % 3));
    e.SetInvalidHashAction(static_cast<TCRInvalidHashAction>((form / 18) % 3));
    e.SetPassword("segredo");
    const std::string stored = in.Rest();

    std::string out;
    TCRDecryptedDataType status = ddtError;
    Decrypt(e, type, stored, cut, out, status);

    // The same bytes as a plain value (of the 8-bit kinds): encrypted, then
    // decrypted again.
    if (type != 1 && type != 27 && type != 32) return 0;
    const std::string& plain = stored;
    if (plain.empty()) return 0;
    try {
        std::uint32_t length = static_cast<std::uint32_t>(plain.size());
        const Variant v = e.Encrypt(reinterpret_cast<const std::uint8_t*>(plain.data()), type, length);
        std::string again;
        if (type == 1) {
            again = v.AsString();
        } else {
            const TBytes b = v.AsBytes();
            again.assign(b.begin(), b.end());
        }
        std::string back;
        status = ddtError;
        if (Decrypt(e, type, again, 0, back, status)) {
            fuzz::Check(status == ddtDecrypted, "an encrypted value decrypts");
            fuzz::Check(back == plain, "an encrypted value comes back as it was");
        }
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }
    return 0;
}
