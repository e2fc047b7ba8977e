// Shared objects and blobs: pieces, rollback copies, line ends and the
// compressed stored form.
#include "data/storage/MemBlob.h"

#include "framework/Streams.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {
// Holds one reference and drops it at the end of the test.
template <class T> struct Held {
    T* p;
    explicit Held(T* obj) : p(obj) {}
    // Free gives back one reference and does not delete outright, so an object the test also holds
    // elsewhere lives on. A copy of this holder would give the same reference back twice, so it is
    // built in place.
    ~Held() { p->Free(); }
    T* operator->() const { return p; }
};

std::string Content(TBlob& blob) {
    return blob.AsAnsiString();
}

// Builds a blob whose piece boundaries are exactly those of the list, which the ordinary setters
// leave to the blob. The null flag is cleared by hand because the pieces are appended directly and
// not through Write.
void WritePieces(TBlob& blob, std::initializer_list<const char*> pieces) {
    for (const char* text : pieces) {
        TPieceHeader* piece;
        blob.AllocPiece(piece, int(std::strlen(text)));
        std::memcpy(PieceData(piece), text, std::strlen(text));
        // AllocPiece provides capacity, and Used says how many of those bytes are content. Reads
        // go by Used, so it has to be set along with the bytes.
        piece->Used = int(std::strlen(text));
        blob.AppendPiece(piece);
    }
    blob.GetData()->FIsNull = false;
}
} // namespace

TEST(SharedObject, FreesWithTheLastReference) {
    auto* obj = new TBlob();
    obj->AddRef();
    EXPECT_EQ(obj->RefCount(), 2);
    obj->Free();
    EXPECT_EQ(obj->RefCount(), 1);
    Variant v = obj->ToVariant();
    EXPECT_EQ(TSharedObject::FromVariant(v), obj);
    EXPECT_EQ(TSharedObject::FromVariant(Null()), nullptr);
    // Clearing the variant first means that it no longer refers to the object when the last
    // reference is given back.
    v.Clear();
    obj->Free();
}

TEST(Blob, NullEmptyAndWritesPastTheEnd) {
    Held blob(new TBlob());
    EXPECT_TRUE(blob->IsNull());
    EXPECT_TRUE(blob->IsEmpty());
    // Even a write of zero bytes turns null into empty. The two states are distinct: both have no
    // content, but just one of them is null, and Clear leads back to it.
    blob->Write(0, 0, "");
    EXPECT_FALSE(blob->IsNull());
    EXPECT_TRUE(blob->IsEmpty());
    blob->Clear();
    EXPECT_TRUE(blob->IsNull());

    blob->Write(100, 10, "0123456789"); // lands at the end, here 0
    EXPECT_EQ(blob->GetSize(), 10u);
    EXPECT_EQ(Content(*blob.p), "0123456789");
    char part[4] = {};
    // A read is cut to what is left: from offset 8 of 10 bytes, 2 of the 5 asked for. At the end
    // it returns 0 and raises nothing.
    EXPECT_EQ(blob->Read(8, 5, part), 2u);
    EXPECT_EQ(std::string(part, 2), "89");
    EXPECT_EQ(blob->Read(10, 5, part), 0u);
}

TEST(Blob, TruncatesAndDefragmentsPieces) {
    Held blob(new TBlob());
    WritePieces(*blob.p, {"aaaa", "bbbb", "cccc"});
    blob->Truncate(6);
    // Cutting to 6 keeps the first piece whole, leaves 2 bytes in the second and 0 in the third.
    // The emptied piece stays in the chain, so code that walks the pieces must cope with Used
    // being 0.
    EXPECT_EQ(blob->GetData()->PieceCount(), 3);
    EXPECT_EQ(blob->FirstPiece()->Next->Next->Used, 0);
    EXPECT_EQ(Content(*blob.p), "aaaabb");
    blob->Defrag(0);
    // Joining the pieces drops the empty one and leaves the content as it was.
    EXPECT_EQ(blob->GetData()->PieceCount(), 1);
    EXPECT_EQ(Content(*blob.p), "aaaabb");
}

TEST(Blob, OverwriteInsideADataPieceKeepsLaterBytes) {
    // A middle piece with spare capacity must not swallow the next piece's bytes.
    Held blob(new TBlob());
    WritePieces(*blob.p, {"abcd", "efgh"});
    TPieceHeader* first = blob->FirstPiece();
    blob->GetData()->ReallocPiece(first, 16); // spare room behind "abcd"
    // The first piece holds bytes 0 to 3 and now has room for 16. "WX" replaces "cd" there, and
    // "YZ" must go on into the next piece over "ef". Filling the spare room instead would leave
    // "efgh" in place and make the value longer than 8 bytes.
    blob->Write(2, 4, "WXYZ");
    EXPECT_EQ(Content(*blob.p), "abWXYZgh");
    EXPECT_EQ(blob->GetSize(), 8u);
}

TEST(Blob, RollbackKeepsTheValueBeforeTheFirstChange) {
    Held blob(new TBlob());
    blob->SetAsAnsiString("old");
    // Saving a copy is refused until rollback has been enabled for the blob.
    EXPECT_THROW(blob->SaveToRollback(), Exception);
    blob->EnableRollback();
    blob->SetAsAnsiString("new");
    // This second change must not replace the saved copy. The value goes from "old" to "new" to
    // "new-two", and Cancel has to return to "old", not to "new".
    blob->Write(3, 4, "-two");
    EXPECT_TRUE(blob->CanRollback());
    // This switches what reads see, the saved copy or the current value, and changes neither of
    // them.
    blob->SetUseRollback(true);
    EXPECT_EQ(Content(*blob.p), "old");
    blob->SetUseRollback(false);
    EXPECT_EQ(Content(*blob.p), "new-two");
    blob->Cancel();
    EXPECT_EQ(Content(*blob.p), "old");
    EXPECT_FALSE(blob->CanRollback());

    blob->SetAsAnsiString("kept");
    // Commit drops the saved copy, so the present value becomes the one that stays.
    blob->Commit();
    EXPECT_FALSE(blob->CanRollback());
    EXPECT_EQ(Content(*blob.p), "kept");
}

TEST(Blob, CloneSharesData) {
    Held blob(new TBlob());
    blob->SetAsAnsiString("shared");
    Held clone(blob->Clone(false, true));
    // The pointers are compared, not the bytes: this kind of clone refers to the same data object
    // and does not duplicate the content.
    EXPECT_EQ(clone->GetData(), blob->GetData());
    EXPECT_EQ(clone->GetSize(), 6u);
}

TEST(Blob, LineEndsAcrossPieces) {
    struct Case {
        std::initializer_list<const char*> pieces;
        bool add;
        std::string expected;
    } cases[] = {
        {{"a\nb"}, true, "a\r\nb"},        {{"a\r", "\nb"}, true, "a\r\nb"}, {{"ab\r"}, true, "ab\r\n"},
        {{"a\r\nb\r\n"}, false, "a\nb\n"}, {{"a\rb\nc"}, false, "a\rb\nc"},
    };
    // The second case has a CR LF pair split over two pieces, which must be seen as one line end
    // and not become CR CR LF. A lone CR at the very end gets its LF. In the other direction a CR
    // is removed just before an LF, so "a\rb\nc" stays as it is.
    for (const auto& c : cases) {
        Held blob(new TBlob());
        WritePieces(*blob.p, c.pieces);
        if (c.add)
            blob->AddCR();
        else
            blob->RemoveCR();
        EXPECT_EQ(Content(*blob.p), c.expected);
    }
    // In UTF-16 a final CR stays as it is.
    Held wide(new TBlob(true));
    wide->SetAsWideString(u"x\r");
    wide->AddCR();
    EXPECT_EQ(wide->AsWideString(), u"x\r");
}

TEST(Blob, TextModesConvertTheirContent) {
    Held blob(new TBlob());
    blob->SetAsAnsiString("ma\xE7\xE3"); // "maçã" in code page 1252
    EXPECT_EQ(blob->AsWideString(), u"ma\u00E7\u00E3");
    blob->SetIsUnicode(true);
    // Switching the mode converts the stored bytes: four characters at two bytes each give 8.
    // GetSizeAnsi still answers for the one-byte form, 4.
    EXPECT_EQ(blob->GetSize(), 8u);
    EXPECT_EQ(blob->AsAnsiString(), "ma\xE7\xE3");
    EXPECT_EQ(blob->GetSizeAnsi(), 4u);
}

TEST(CompressedBlob, StoresLargeValuesBehindTheHeader) {
    Held blob(new TCompressedBlob());
    blob->SetAsAnsiString(std::string(50, 'x'));
    blob->SetCompressed(true);
    // SetCompressed is a request that can be declined without an error, so a caller has to ask
    // Compressed() for the outcome.
    EXPECT_FALSE(blob->Compressed()); // 50 bytes are not worth it

    const std::string value(4096, 'x');
    blob->SetAsAnsiString(value);
    blob->SetCompressed(true);
    ASSERT_TRUE(blob->Compressed());
    const std::uint8_t* data = PieceData(blob->FirstPiece());
    EXPECT_EQ(std::memcmp(data, "\x39\x8C\x9D\xF1\x58\x55\x49\x38\xA6\x52\x87\xCE\xE0\xC6\xDA\x7E", 16), 0);
    // The stored form is 16 marker bytes, a 4-byte unpacked size and then the zlib stream from
    // offset 20. The size is copied out because a byte buffer promises no alignment for a 32-bit
    // read.
    std::uint32_t size;
    std::memcpy(&size, data + 16, 4);
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(blob->GetSize(), 4096u);
    // GetSize speaks of the unpacked value and CompressedSize of the stored bytes. The latter
    // raises once the blob is plain.
    EXPECT_LT(blob->CompressedSize(), 200u);

    // A whole read leaves it compressed; a partial read unpacks it for good.
    EXPECT_EQ(Content(*blob.p), value);
    EXPECT_TRUE(blob->Compressed());
    char part[10];
    EXPECT_EQ(blob->Read(5, 10, part), 10u);
    EXPECT_FALSE(blob->Compressed());
    EXPECT_EQ(blob->GetSize(), 4096u);
    EXPECT_THROW(blob->CompressedSize(), Exception);
}

TEST(CompressedBlob, ReplacingTheWholeValueStaysCompressed) {
    Held blob(new TCompressedBlob());
    blob->SetAsAnsiString(std::string(1000, 'a'));
    blob->SetCompressed(true);
    const std::string next(1000, 'b');
    // The write covers all 1000 bytes, so nothing of the old value is needed and the new one is
    // stored compressed again. A partial read, by contrast, leaves the blob unpacked.
    blob->Write(0, 1000, next.data());
    EXPECT_TRUE(blob->Compressed());
    EXPECT_EQ(Content(*blob.p), next);
}

TEST(CompressedBlob, DamagedDataIsReported) {
    Held blob(new TCompressedBlob());
    blob->SetAsAnsiString(std::string(1000, 'a'));
    blob->SetCompressed(true);
    // Offset 25 lies five bytes into the stream, behind its two-byte header. The value therefore
    // still passes for compressed, and the damage comes out when it is unpacked.
    PieceData(blob->FirstPiece())[25] ^= 0xFF; // inside the zlib stream
    std::string out(1000, '\0');
    try {
        // A count of 0 still makes the blob unpack here, which is why the buffer has room for all
        // 1000 bytes.
        blob->Read(0, 0, out.data());
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Invalid compressed blob data");
    }
    PieceData(blob->FirstPiece())[0] ^= 0xFF; // no identifier: plain data now
    // The answer follows from the stored bytes themselves, so breaking the marker is enough to
    // change it.
    EXPECT_FALSE(blob->Compressed());
}

TEST(CompressedBlob, OnlyAPlausibleHeaderIsTakenForCompressedData) {
    const std::string guid = "\x39\x8C\x9D\xF1\x58\x55\x49\x38\xA6\x52\x87\xCE\xE0\xC6\xDA\x7E";
    auto size = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    // The size field is believed if it is above zero and within deflate's limit of 1032 to 1 for
    // the bytes behind the header, and if a zlib header follows. In the second case two bytes
    // follow, so 2064 is the most and 2065 is refused. zlib wants its first two bytes, read as one
    // number, to be a multiple of 31: 0x789C is 996 * 31, while 0x789D is one more.
    struct Case {
        const char* name;
        std::string stored;
        bool compressed;
    } cases[] = {
        // A stored value (say a bytea) that merely starts with the marker is
        // plain data: its size field is not believed.
        {"1 GiB announced by one byte", guid + size(1u << 30) + "x", false},
        {"more than deflate can expand to", guid + size(1032 * 2 + 1) + "\x78\x9C", false},
        {"a size of nothing", guid + size(0) + "\x78\x9C\x03\x00", false},
        {"no zlib stream after the header", guid + size(10) + "plain text", false},
        {"a zlib header whose check fails", guid + size(10) + "\x78\x9D" + std::string(20, 'z'), false},
        {"a plausible header", guid + size(10) + "\x78\x9C" + std::string(20, 'z'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Held blob(new TCompressedBlob());
        blob->SetAsBytes(std::vector<std::uint8_t>(c.stored.begin(), c.stored.end()));
        EXPECT_EQ(blob->Compressed(), c.compressed);
        if (c.compressed) {
            EXPECT_EQ(blob->GetSize(), 10u);
            // The header check judges plausibility alone. GetSize repeats the 10 from the header,
            // but the bytes behind it are no valid stream, so reading the value has to raise.
            EXPECT_THROW(blob->AsBytes(), Exception); // damaged, and only 10 bytes were asked for
        } else {
            EXPECT_EQ(blob->GetSize(), c.stored.size());
            EXPECT_EQ(blob->AsAnsiString(), c.stored);
        }
    }
    // Real compressed data keeps being read as such, also at deflate's best
    // ratio and when its stored bytes come in several pieces, the first one
    // shorter than the header too (a value written in parts): its size and
    // value are the same before and after anything joins the pieces.
    Held zeros(new TCompressedBlob());
    zeros->SetAsAnsiString(std::string(1 << 20, '\0'));
    zeros->SetCompressed(true);
    ASSERT_TRUE(zeros->Compressed());
    const std::vector<std::uint8_t> stored(PieceData(zeros->FirstPiece()),
                                           PieceData(zeros->FirstPiece()) + zeros->FirstPiece()->Used);
    // The cuts fall at each critical place: 1 and 7 split the marker, 16 ends right behind it, 20
    // ends behind the size field, 21 splits the zlib header and 22 ends just after it.
    for (const size_t cut : {1, 7, 16, 20, 21, 22}) {
        SCOPED_TRACE("first piece of " + std::to_string(cut) + " bytes");
        Held split(new TCompressedBlob());
        for (const auto& [from, to] : {std::pair<size_t, size_t>{0, cut}, {cut, stored.size()}}) {
            TPieceHeader* piece;
            split->AllocPiece(piece, int(to - from));
            std::memcpy(PieceData(piece), stored.data() + from, to - from);
            piece->Used = int(to - from);
            split->AppendPiece(piece);
        }
        split->GetData()->FIsNull = false;
        // State and size are asked for before the content, so they have to be right while the
        // header is still spread over two pieces.
        EXPECT_TRUE(split->Compressed());
        EXPECT_EQ(split->GetSize(), 1u << 20);
        split->SetCompressed(true); // already is: nothing to do
        EXPECT_EQ(split->AsAnsiString(), std::string(1 << 20, '\0'));
    }
}

TEST(Blob, StreamsAndFilesCarryTheWholeContent) {
    Held blob(new TBlob());
    // A hundred bytes at 7 to a piece need 15 pieces, the last holding 2 bytes, so saving and
    // loading have to walk a chain.
    blob->SetPieceSize(7); // several chunks
    std::string value;
    for (int i = 0; i < 100; ++i)
        value += char('a' + i % 26);
    blob->SetAsAnsiString(value);
    TMemoryStream stream;
    stream.WriteString("old bytes that must go");
    blob->SaveToStream(stream);
    // Saving replaces what the stream held. Added behind the 22 old bytes, the value would make
    // 122.
    EXPECT_EQ(stream.Size(), 100);

    Held copy(new TBlob());
    copy->SetPieceSize(7);
    // The position is not reset between saving and loading, so the pair must carry the whole value
    // without the caller's help.
    copy->LoadFromStream(stream);
    EXPECT_EQ(copy->AsAnsiString(), value);

    testsupport::TempDir dir;
    blob->SaveToFile(dir.File("blob.bin"));
    Held fromFile(new TBlob());
    fromFile->LoadFromFile(dir.File("blob.bin"));
    EXPECT_EQ(fromFile->AsAnsiString(), value);
    EXPECT_THROW(fromFile->LoadFromFile(dir.File("missing.bin")), Exception);
}

// Blobs carved from a TBlobStore behave as heap blobs do, and outlive the
// store and its block when something still holds them.
namespace {
struct CarvedBlob {
    TBlobStore Store;
    TCompressedBlob* Make(const std::string& text) {
        // Objects and pieces made while this guard lives can be carved from the store. It ends
        // with this method, so whatever a blob allocates later, when it is edited, comes from the
        // heap.
        TBlobStore::Use use(Store);
        auto* blob = new TCompressedBlob(false);
        blob->EnableRollback();
        // Empty text gets no piece, and the null flag is left alone.
        if (!text.empty()) {
            TPieceHeader* piece;
            blob->AllocPiece(piece, int(text.size()));
            std::memcpy(PieceData(piece), text.data(), text.size());
            piece->Used = int(text.size());
            blob->AppendPiece(piece);
            blob->GetData()->FIsNull = false;
        }
        return blob;
    }
};
} // namespace

TEST(TBlobStore, CarvedValuesReadEditAndRollBackLikeHeapOnes) {
    CarvedBlob c;
    Held<TCompressedBlob> a(c.Make("fetched text"));
    Held<TCompressedBlob> b(c.Make("second"));
    // Test tells where a piece lives: PieceStored for one carved from the store, 0 for one from
    // the heap.
    EXPECT_EQ(a->FirstPiece()->Test, PieceStored);
    EXPECT_EQ(Content(*a.p), "fetched text");
    EXPECT_EQ(Content(*a.p), "fetched text"); // read twice
    EXPECT_EQ(Content(*b.p), "second");

    // Grown beyond its piece: the bytes move to a heap piece, the old ones
    // stay in the rollback copy until the edit is cancelled.
    const std::string longer(5000, 'x');
    a->SetAsAnsiString(longer);
    EXPECT_EQ(Content(*a.p), longer);
    a->Cancel();
    EXPECT_EQ(Content(*a.p), "fetched text");

    // Cancel has put the carved bytes back, and this edit fits in their place: "fetched " is 8
    // characters long, so the write covers "text" exactly.
    a->Write(8, 4, "TEXT");
    a->Commit();
    EXPECT_EQ(Content(*a.p), "fetched TEXT");

    // Shrunk in place, then grown again.
    TPieceHeader* piece = b->FirstPiece();
    b->ReallocPiece(piece, 3);
    EXPECT_EQ(Content(*b.p), "sec");
    // The piece was carved for 6 bytes, so 10 do not fit and it moves to the heap, as Test shows.
    // The 3 bytes still in use go with it, and the "ond" cut off before does not come back.
    b->ReallocPiece(piece, 10);
    EXPECT_EQ(piece->Test, 0);
    EXPECT_EQ(Content(*b.p), "sec");
}

TEST(TBlobStore, AHeldValueOutlivesTheStoreAndItsRows) {
    TCompressedBlob* kept = nullptr;
    TBlob* clone = nullptr;
    {
        CarvedBlob c;
        for (int i = 0; i < 1000; ++i) {
            TCompressedBlob* blob = c.Make("row " + std::to_string(i));
            if (i == 7) {
                kept = blob;
                // The loop gives back its own reference below, so the kept row needs a second one.
                // The clone is a separate object that has a reference of its own.
                kept->AddRef();
                clone = blob->Clone();
            }
            blob->Free();
        }
        // At this point every row has been freed by the loop, and then the store itself goes. What
        // is read afterwards rests on the references of the kept blob and its clone alone.
        c.Store.Reset();
    }
    EXPECT_EQ(Content(*kept), "row 7");
    EXPECT_EQ(clone->AsAnsiString(), "row 7");
    kept->Free();
    EXPECT_EQ(clone->AsAnsiString(), "row 7"); // shares the carved data object
    clone->Free();
}

TEST(TBlobStore, LargePiecesAndObjectsOutsideAUseComeFromTheHeap) {
    CarvedBlob c;
    Held<TCompressedBlob> big(c.Make(std::string(100000, 'b')));
    // Being inside a Use is not enough: a piece of 100000 bytes is too large to be carved and
    // comes from the heap.
    EXPECT_EQ(big->FirstPiece()->Test, 0);
    EXPECT_EQ(Content(*big.p), std::string(100000, 'b'));
    Held<TCompressedBlob> plain(new TCompressedBlob(false));
    plain->SetAsAnsiString("heap");
    EXPECT_EQ(plain->FirstPiece()->Test, 0);
    EXPECT_EQ(Content(*plain.p), "heap");
}
