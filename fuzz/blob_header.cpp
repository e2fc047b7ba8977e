// Stored blob values as they come from a database or a file: any bytes,
// in one or more pieces, also ones that start like the compressed form.
// Reading, sizing and decompressing either work or fail with the blob's
// error; a value compressed by the blob reads back as it was.
//
// Input: one byte for the piece cut, then the stored bytes.
#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "data/storage/MemBlob.h"
#include "platform/Exception.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds the one reference the test takes.
struct Held {
    TCompressedBlob* Blob = new TCompressedBlob();
    ~Held() { Blob->Free(); }
};

void Store(TBlob& blob, const std::string& bytes) {
    TPieceHeader* piece;
    blob.AllocPiece(piece, static_cast<int>(bytes.size()));
    if (!bytes.empty()) std::memcpy(PieceData(piece), bytes.data(), bytes.size());
    piece->Used = static_cast<int>(bytes.size());
    blob.AppendPiece(piece);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const unsigned cut = in.Byte();
    const std::string stored = in.Rest();
    Held held;
    TCompressedBlob& blob = *held.Blob;
    // Stored in two pieces when the cut falls inside the value.
    const std::size_t at = cut < stored.size() ? cut : stored.size();
    if (at > 0) Store(blob, stored.substr(0, at));
    if (at < stored.size()) Store(blob, stored.substr(at));
    blob.GetData()->FIsNull = false;
    try {
        const std::uint32_t length = blob.GetSize();
        std::vector<std::uint8_t> whole(length);
        fuzz::Check(blob.Read(0, length, whole.data()) <= length, "a read stays within what was asked");
        blob.Compressed();
        blob.SetCompressed(false);
        const std::vector<std::uint8_t> plain = blob.AsBytes();
        blob.SetCompressed(true);
        fuzz::Check(blob.AsBytes() == plain, "compressing keeps the value");
        blob.SetCompressed(false);
        fuzz::Check(blob.AsBytes() == plain, "decompressing gives the value back");
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }
    return 0;
}
