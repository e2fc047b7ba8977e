// The sorted copy of an index column's values that a locate bisects over.
#include "data/storage/detail/SortedKeys.h"

#include "platform/Prefetch.h"

#include <algorithm>
#include <type_traits>

namespace storage_detail {

namespace {

// Locates over one list before its column is copied: a list that changes
// after every locate or two is searched through its rows alone.
constexpr int kLocatesBeforeCopy = 3;

// Whether a present value lies before the key in the column's order.
template <class T> bool Before(T value, T key, bool descending) {
    return descending ? key < value : value < key;
}

} // namespace

TSortedKeys::TGuess TSortedKeys::Guess(TMemData& md, TItemHeader* const* rows, int count,
                                       const TRecordKey& key, bool descending, bool invertNulls, int first,
                                       int last) {
    if (key.Form != TKeyForm::Int32 && key.Form != TKeyForm::Int64) return TGuess::Unusable;
    if (!Matches(md, key, descending, invertNulls, count)) {
        FStore = &md;
        FGeneration = md.RecNoCacheGeneration();
        FField = key.Field;
        FForm = key.Form;
        FDescending = descending;
        FInvertNulls = invertNulls;
        FCount = count;
        FLocates = 0;
        FMade = false;
        FUsable = false;
        F32.clear();
        F64.clear();
        FTop32.clear();
        FTop64.clear();
    }
    if (!FMade) {
        if (++FLocates < kLocatesBeforeCopy) return TGuess::Unusable;
        Make(rows, count, key, descending, invertNulls);
    }
    if (!FUsable || first > last) return TGuess::Unusable;
    // Null rows in the range lie before a present key at the front and
    // after it at the back; the place is among the present values between.
    const int low = std::max(first, FNullsFront + 1);
    const int high = std::min(last, FCount - FNullsBack);
    if (low > high) {
        FPlace = std::min(low, last + 1);
        return TGuess::Place;
    }
    // The place among all present values, then within the range: the
    // values are in order, so the range's place is the nearest to it.
    const int place = FForm == TKeyForm::Int32 ? Search(F32, FTop32, LoadAt<std::int32_t>(key.Value), rows)
                                               : Search(F64, FTop64, LoadAt<std::int64_t>(key.Value), rows);
    FPlace = std::clamp(place, low, high + 1);
    return TGuess::Place;
}

bool TSortedKeys::Matches(const TMemData& md, const TRecordKey& key, bool descending, bool invertNulls,
                          int count) const {
    return FStore == &md && FGeneration == md.RecNoCacheGeneration() && FField == key.Field &&
           FForm == key.Form && FDescending == descending && FInvertNulls == invertNulls && FCount == count;
}

void TSortedKeys::Make(TItemHeader* const* rows, int count, const TRecordKey& key, bool descending,
                       bool invertNulls) {
    FMade = true;
    FUsable = false;
    if (!key.PlainNull || count <= 0) return;
    // A null row lies before a present key unless the column inverts the
    // nulls' order, and the other way round in a descending column.
    const bool nullsFront = invertNulls == descending;
    int nulls = 0;
    bool inOrder = true;
    auto copy = [&](auto& values) {
        using T = typename std::decay_t<decltype(values)>::value_type;
        values.assign(size_t(count), T());
        // The rows lie in record-number order, not memory order: ask for
        // rows a little ahead so that their reads overlap.
        constexpr int ahead = 16;
        bool seenValue = false, seenNull = false;
        T previous = T();
        for (int i = 0; i < count && inOrder; ++i) {
            if (i + ahead < count) platform::PrefetchForRead(TBlockManager::GetRecordPtr(rows[i + ahead]));
            const std::uint8_t* rec = TBlockManager::GetRecordPtr(rows[i]);
            // Nulls at the front come before every value; at the back,
            // after every value.
            if (rec[key.NullOffset] == 1) {
                ++nulls;
                seenNull = true;
                if (nullsFront && seenValue) inOrder = false;
                continue;
            }
            if (!nullsFront && seenNull) inOrder = false;
            const T value = LoadAt<T>(rec + key.DataOffset);
            if (seenValue && Before(value, previous, descending)) inOrder = false;
            values[size_t(i)] = value;
            previous = value;
            seenValue = true;
        }
    };
    if (key.Form == TKeyForm::Int32)
        copy(F32);
    else
        copy(F64);
    if (!inOrder) {
        F32.clear();
        F64.clear();
        return;
    }
    FNullsFront = nullsFront ? nulls : 0;
    FNullsBack = nullsFront ? 0 : nulls;
    FUsable = true;
    // The first value of every block of the present ones.
    auto top = [&](const auto& values, auto& firsts) {
        firsts.clear();
        for (int i = FNullsFront; i < count - FNullsBack; i += kBlock)
            firsts.push_back(values[size_t(i)]);
    };
    if (key.Form == TKeyForm::Int32)
        top(F32, FTop32);
    else
        top(F64, FTop64);
}

// The record number of the first present value that does not lie before
// the key (the one after the last present value when none). The first
// values of the blocks, small enough to stay in the cache, say which block
// holds the place (one probe each, without a branch); that block is one
// read, and the addresses of its rows, which the caller reads next, are
// asked for at the same time.
template <class T>
int TSortedKeys::Search(const std::vector<T>& values, const std::vector<T>& firsts, T key,
                        TItemHeader* const* rows) const {
    // The blocks after the first one whose first value lies before the key.
    const T* base = firsts.data();
    size_t n = firsts.size();
    while (n > 1) {
        const size_t half = n / 2;
        base = Before(base[half], key, FDescending) ? base + half : base;
        n -= half;
    }
    if (!Before(*base, key, FDescending)) return FNullsFront + 1; // base is the first block
    // The place lies after the first value of block b, at most at the
    // first value of the next block (or just past the last value).
    const size_t b = size_t(base - firsts.data());
    const size_t from = size_t(FNullsFront) + b * kBlock;
    const size_t to = std::min(from + kBlock, size_t(FCount - FNullsBack));
    for (size_t i = from; i < to + 1; i += 64 / sizeof(TItemHeader*))
        platform::PrefetchForRead(rows + i);
    platform::PrefetchForRead(rows + to);
    size_t before = 1;
    for (size_t i = from + 1; i < to; ++i)
        before += Before(values[i], key, FDescending) ? 1 : 0;
    return int(from + before) + 1;
}

} // namespace storage_detail
