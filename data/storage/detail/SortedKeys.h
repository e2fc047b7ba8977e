// The values of a sorted list's first index column, copied in record-number
// order into one array, so that a locate searches packed integers (a probe
// being one load, as in an array of keys) instead of reading a row's
// address and then the row; the first value of every block of them, a
// small array that stays in the cache, leads to the block that holds the
// key's place.
#pragma once

#include "data/storage/detail/RecordKey.h"

#include <cstdint>
#include <vector>

namespace storage_detail {

// The copy belongs to one list of rows (a generation of the store's
// record-number cache) and one integer column. It is made on the third
// locate over the same list, so a list that changes between locates never
// pays for it, and dropped when the list it was made from is gone. Its
// answers are only a guess: every answer is checked against the rows
// themselves (the rows on both sides of the place found), so a copy that a
// change of a row in place left behind costs a locate through the rows,
// never a wrong record. Used on the thread that uses its dataset. It takes
// about 4 bytes a row (8 for 64-bit keys), half what the record-number
// cache takes.
class TSortedKeys {
public:
    // Where a locate stands with the copy.
    enum class TGuess {
        Unusable, // no copy for this list and key: search the rows
        Place,    // Place() is where the key belongs among the rows
    };

    // For a key of form Int32 or Int64 (not null) on the rows of md's
    // record-number cache (count of them, PrepareRecNoCache done), sorted
    // by the key's column in the direction given. Makes the copy when its
    // time has come. On Place, Place() is the first record number in
    // [first, last] whose value does not lie before the key (last + 1 when
    // none), as far as the copy knows.
    TGuess Guess(TMemData& md, TItemHeader* const* rows, int count, const TRecordKey& key, bool descending,
                 bool invertNulls, int first, int last);
    int Place() const { return FPlace; }
    // A guess the rows did not confirm: the copy is not used again for this
    // list.
    void Distrust() { FUsable = false; }

private:
    bool Matches(const TMemData& md, const TRecordKey& key, bool descending, bool invertNulls,
                 int count) const;
    void Make(TItemHeader* const* rows, int count, const TRecordKey& key, bool descending, bool invertNulls);
    template <class T> void Copy(TItemHeader* const* rows, int count, std::vector<T>& values);
    template <class T>
    int Search(const std::vector<T>& values, const std::vector<T>& firsts, T key,
               TItemHeader* const* rows) const;

    // Present values a block holds: those of one cache line (4-byte ones).
    static constexpr int kBlock = 16;

    // The list and column the copy (or the count of locates) is for.
    const TMemData* FStore = nullptr;
    std::uint64_t FGeneration = 0;
    const TFieldDesc* FField = nullptr;
    TKeyForm FForm = TKeyForm::General;
    bool FDescending = false;
    bool FInvertNulls = false;
    int FCount = 0;
    int FLocates = 0;
    bool FMade = false;
    // The rows' values were in order when copied; nulls lie only at the
    // end the order puts them.
    bool FUsable = false;
    // Null rows: record numbers 1..FNullsFront and the last FNullsBack.
    int FNullsFront = 0;
    int FNullsBack = 0;
    std::vector<std::int32_t> F32;
    std::vector<std::int64_t> F64;
    // The first present value of each block of kBlock, from the first
    // present row on.
    std::vector<std::int32_t> FTop32;
    std::vector<std::int64_t> FTop64;
    int FPlace = 0;
};

} // namespace storage_detail
