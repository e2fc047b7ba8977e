// SCRAM-SHA-256 client computations.
#include "data/postgresql/detail/PgScram.h"

#include "data/postgresql/detail/PgTexts.h"
#include "net/CRBase64.h"
#include "net/CRHash.h"
#include "net/SystemRandom.h"
#include "platform/Exception.h"

#include <cstdio>
#include <cstring>

namespace postgresql_detail {

// Hashes the padded key and the data, then hashes the key under a second pad together with that
// result. The key is brought to 64 bytes first, the block size of SHA-256.
TBytes HmacSha256(const TBytes& Key, const void* Data, std::size_t Count) {
    THash_SHA2_256 sha;
    // A key of 65 bytes or more is replaced by its 32-byte hash; a shorter one is used as it is.
    // Both are then filled up with zeros.
    TBytes key = Key.size() > 64 ? sha.ComputeHash(Key) : Key;
    key.resize(64, 0);
    TBytes inner(64 + Count);
    for (int i = 0; i < 64; ++i)
        inner[static_cast<size_t>(i)] = key[static_cast<size_t>(i)] ^ 0x36;
    // With no data the pointer may be null, which memcpy must not be given even for zero bytes.
    if (Count) std::memcpy(inner.data() + 64, Data, Count);
    const TBytes innerHash = sha.ComputeHash(inner);
    TBytes outer(64 + innerHash.size());
    for (int i = 0; i < 64; ++i)
        outer[static_cast<size_t>(i)] = key[static_cast<size_t>(i)] ^ 0x5C;
    std::memcpy(outer.data() + 64, innerHash.data(), innerHash.size());
    return sha.ComputeHash(outer);
}

// Builds the key from 32-byte blocks, each the XOR of a chain of HMACs that starts from the salt
// and the block number. The cost grows with Iterations, so CheckScramServerFirst should accept the
// count before it gets here.
TBytes Pbkdf2HmacSha256(const TBytes& Password, const TBytes& Salt, int Iterations, int KeyLength) {
    TBytes out;
    // Blocks count from 1. A KeyLength of 32 takes one block; 40 takes two, and the 64 bytes are
    // cut to 40 at the end.
    for (std::uint32_t block = 1; static_cast<int>(out.size()) < KeyLength; ++block) {
        TBytes s = Salt;
        // The block number goes in with its highest byte first, so block 1 appends 0, 0, 0, 1.
        s.push_back(static_cast<std::uint8_t>(block >> 24));
        s.push_back(static_cast<std::uint8_t>(block >> 16));
        s.push_back(static_cast<std::uint8_t>(block >> 8));
        s.push_back(static_cast<std::uint8_t>(block));
        TBytes u = HmacSha256(Password, s.data(), s.size());
        TBytes t = u;
        // The first HMAC is already in t, so the loop starts at 1 and the total comes to
        // Iterations.
        for (int i = 1; i < Iterations; ++i) {
            u = HmacSha256(Password, u.data(), u.size());
            for (size_t j = 0; j < t.size(); ++j)
                t[j] ^= u[j];
        }
        out.insert(out.end(), t.begin(), t.end());
    }
    out.resize(static_cast<size_t>(KeyLength));
    return out;
}

std::string NewScramNonce() {
    const TBytes random = net::SystemRandomBytes(12);
    static const char* digits = "0123456789ABCDEF";
    std::string nonce;
    // Each byte gives two digits, high half first: 0xA7 becomes "A7". Hexadecimal digits cannot
    // contain the comma that separates SCRAM attributes.
    for (auto b : random) {
        nonce += digits[b >> 4];
        nonce += digits[b & 15];
    }
    return nonce;
}

std::string Base64Text(const TBytes& Data) {
    const TBytes b = TBase64::Encode(Data);
    return std::string(b.begin(), b.end());
}

// Walks the attributes from left to right. One that is absent leaves its field empty or 0, which
// is not an error here but is refused by CheckScramServerFirst.
ScramServerFirst ParseScramServerFirst(const std::string& Message) {
    ScramServerFirst first;
    size_t pos = 0;
    while (pos < Message.size()) {
        if (pos + 1 >= Message.size() || Message[pos + 1] != '=')
            throw Exception(pgtext::UnexpectedServerResponse);
        const char attr = Message[pos];
        if (attr == 'i') {
            // The iteration count runs to the end of the message.
            const std::string value = Message.substr(pos + 2);
            long long n = 0;
            // Ten digits at most keep stoll within range. A value such as 4294967296 still passes
            // this test, but exceeds the int limit and becomes 0 below, as does text that is not a
            // number.
            bool digits = !value.empty() && value.size() <= 10;
            for (char c : value)
                if (c < '0' || c > '9') digits = false;
            if (digits) n = std::stoll(value);
            first.Iterations = digits && n <= 0x7FFFFFFF ? static_cast<int>(n) : 0;
            break;
        }
        size_t end = Message.find(',', pos);
        if (end == std::string::npos) end = Message.size();
        // Skips the letter and the equals sign: in "r=abc,s=..." pos is 0 and end is 5, which
        // leaves the 3 characters "abc".
        const std::string value = Message.substr(pos + 2, end - pos - 2);
        if (attr == 'r')
            first.Nonce = value;
        else if (attr == 's')
            first.Salt = TBase64::Decode(TBytes(value.begin(), value.end()));
        else
            throw Exception(pgtext::UnexpectedServerResponse);
        pos = end + 1;
    }
    return first;
}

void CheckScramServerFirst(const ScramServerFirst& First, const std::string& ClientNonce) {
    // The server must add its own part to the nonce, or the exchange could
    // be a replay of one the client started.
    const bool nonceOk = First.Nonce.size() > ClientNonce.size() &&
                         First.Nonce.compare(0, ClientNonce.size(), ClientNonce) == 0;
    // A count of 0 also stands for one that could not be read, so it is reported as failed
    // authentication and not as out of range.
    if (!nonceOk || First.Salt.empty() || First.Iterations == 0)
        throw Exception(pgtext::AuthenticationFailed);
    if (First.Iterations < 0 || First.Iterations > MaxScramIterations) {
        char text[96];
        std::snprintf(text, sizeof text, pgtext::ScramIterations, First.Iterations);
        throw Exception(text);
    }
}

// The proof is the client key XORed with a signature made from its hash. A server that stores just
// the hash can undo the XOR and check the key, without the password being sent.
ScramClientFinal MakeScramClientFinal(const std::string& Password, const std::string& ClientFirstBare,
                                      const std::string& ServerFirstMessage, const ScramServerFirst& First,
                                      const std::string& ChannelBinding) {
    THash_SHA2_256 sha;
    const TBytes salted =
        Pbkdf2HmacSha256(TBytes(Password.begin(), Password.end()), First.Salt, First.Iterations);
    static const char clientKeyText[] = "Client Key";
    static const char serverKeyText[] = "Server Key";
    // The size less 1 leaves out the terminating zero, which would change the key.
    const TBytes clientKey = HmacSha256(salted, clientKeyText, sizeof clientKeyText - 1);
    const TBytes storedKey = sha.ComputeHash(clientKey);
    const std::string withoutProof = "c=" + ChannelBinding + ",r=" + First.Nonce;
    // Both sides sign this text, so it needs the first messages exactly as they were exchanged;
    // rebuilding ServerFirstMessage from its parsed fields could change a byte and fail the login.
    const std::string authMessage = ClientFirstBare + "," + ServerFirstMessage + "," + withoutProof;
    const TBytes signature = HmacSha256(storedKey, authMessage.data(), authMessage.size());
    TBytes proof = clientKey;
    for (size_t i = 0; i < proof.size(); ++i)
        proof[i] ^= signature[i];
    // A separate key gives the signature that the server must return, which shows that it holds
    // the user's credentials too.
    const TBytes serverKey = HmacSha256(salted, serverKeyText, sizeof serverKeyText - 1);
    const TBytes serverSignature = HmacSha256(serverKey, authMessage.data(), authMessage.size());

    ScramClientFinal result;
    result.Message = withoutProof + ",p=" + Base64Text(proof);
    result.ExpectedServerFinal = "v=" + Base64Text(serverSignature);
    return result;
}

bool ConstantTimeEquals(const std::string& A, const std::string& B) {
    // Different lengths already decide the answer, yet the common part is still compared: "ab" and
    // "abc" start at 1, and OR can never clear that bit.
    unsigned diff = A.size() == B.size() ? 0u : 1u;
    const size_t n = A.size() < B.size() ? A.size() : B.size();
    for (size_t i = 0; i < n; ++i)
        diff |= static_cast<unsigned char>(A[i]) ^ static_cast<unsigned char>(B[i]);
    return diff == 0;
}

} // namespace postgresql_detail
