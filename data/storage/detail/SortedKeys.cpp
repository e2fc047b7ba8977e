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
    if (low > high)
        FPlace = std::min(low, last + 1);
    else if (FForm == TKeyForm::Int32)
        FPlace = Bisect(F32, LoadAt<std::int32_t>(key.Value), low, high, rows);
    else
        FPlace = Bisect(F64, LoadAt<std::int64_t>(key.Value), low, high, rows);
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
}

// The first record number in [low, high] whose value does not lie before
// the key (high + 1 when none), without a branch per probe; the two probes
// that can come next are asked for while this one waits. The caller reads
// the rows on both sides of the place next, each behind its address in
// rows: once the place is known to within a few records, their addresses
// are asked for too.
template <class T>
int TSortedKeys::Bisect(const std::vector<T>& values, T key, int low, int high,
                        TItemHeader* const* rows) const {
    constexpr size_t near = 8;
    const T* const start = values.data() + (low - 1);
    const T* base = start;
    size_t n = size_t(high - low + 1);
    bool asked = false;
    while (n > 1) {
        const size_t half = n / 2;
        const size_t next = (n - half) / 2;
        platform::PrefetchForRead(base + next);
        platform::PrefetchForRead(base + half + next);
        if (n <= 2 * near && !asked) {
            TItemHeader* const* around = rows + (low - 1) + (base - start);
            platform::PrefetchForRead(around > rows ? around - 1 : around);
            platform::PrefetchForRead(around + n);
            asked = true;
        }
        base = Before(base[half], key, FDescending) ? base + half : base;
        n -= half;
    }
    return low + int(base - start) + (Before(*base, key, FDescending) ? 1 : 0);
}

} // namespace storage_detail
