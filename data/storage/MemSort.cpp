// Sorting of the record list by index fields: the IndexFieldNames syntax,
// record comparison and the sort itself, which relinks items and never
// moves records.
#include "data/storage/AnsiText.h"
#include "data/storage/MemData.h"
#include "data/storage/MemFilter.h"
#include "framework/Text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
[[noreturn]] void InvalidFormat() {
    throw Exception("Invalid IndexFieldNames format!");
}

bool IsSeparator(int code, const std::string& lexeme) {
    return code == lcSymbol && (lexeme == ";" || lexeme == ",");
}
} // namespace

// ---------------------------------------------------------------------------
// Index fields
// ---------------------------------------------------------------------------

void TMemData::SetIndexFieldNames(const std::string& value) {
    if (value == FIndexFieldNames) return;
    FIndexFieldNames = value;
    if (FActive) {
        UpdateIndexFields();
        SortItems();
    } else if (FPrepared) {
        UpdateIndexFields();
    }
}

void TMemData::ClearIndexFields() {
    FreeRecBuf(FCalcRecBuf);
    FreeRecBuf(FCalcRecBuf2);
    FCalcRecBuf = FCalcRecBuf2 = nullptr;
    if (FIndexFields) FIndexFields->clear();
}

void TMemData::SetSortDefaults(TSortColumn& sortColumn) {
    sortColumn.DescendingOrder = false;
    sortColumn.SortType = stCaseSensitive;
}

TCompareOptions TMemData::GetSortOptions(const TSortColumn& sortColumn) const {
    switch (sortColumn.SortType) {
    case stCaseInsensitive:
        return {coCaseInsensitive};
    case stBinary:
        return {coOrdinalCompare};
    default:
        return {};
    }
}

void TMemData::UpdateIndexFields() {
    ClearIndexFields();
    const size_t first = FIndexFieldNames.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return;
    const size_t last = FIndexFieldNames.find_last_not_of(" \t\r\n");
    CheckIndexFields();
    TBoolParser parser(FIndexFieldNames.substr(first, last - first + 1));
    std::string lexeme;
    int code = parser.GetNext(lexeme);
    std::vector<std::unique_ptr<TSortColumn>> columns;
    for (;;) {
        if (code == lcEnd) break;
        std::string name;
        if (code == TBoolParser::lxLeftSqBracket) {
            if (!parser.ReadRawUntil(']', name)) {
                // No closing bracket: the rest of the text is the name.
                std::string rest;
                while ((code = parser.GetNext(rest)) != lcEnd)
                    name += rest;
            }
        } else if (code == lcString || code == lcNumber || code == lcIdent) {
            name = lexeme;
        } else if (IsSeparator(code, lexeme)) {
            code = parser.GetNext(lexeme);
            continue;
        } else {
            InvalidFormat();
        }
        int direction = -1; // -1: not given, 0: ascending, 1: descending
        int sortType = -1;
        code = parser.GetNext(lexeme);
        while (code != lcEnd && !IsSeparator(code, lexeme)) {
            if (code != lcIdent) InvalidFormat();
            const std::string word = ::AnsiUpper(lexeme);
            if (word == "DESC" || word == "ASC") {
                if (direction >= 0) InvalidFormat();
                direction = word == "DESC" ? 1 : 0;
            } else if (word == "CIS" || word == "CS" || word == "BIN") {
                if (sortType >= 0) InvalidFormat();
                sortType = word == "CIS" ? stCaseInsensitive : word == "CS" ? stCaseSensitive : stBinary;
            } else {
                InvalidFormat();
            }
            code = parser.GetNext(lexeme);
        }
        // The entry's syntax is checked before its name is looked up, so a
        // name such as A-B reports the format rather than a missing field A.
        TFieldDesc* field = FindField(name);
        if (!field && name.size() >= 2 &&
            ((name.front() == '\'' && name.back() == '\'' && name.size() > 2) ||
             (name.front() == '"' && name.back() == '"'))) {
            name = name.substr(1, name.size() - 2);
            field = FindField(name);
        }
        if (!field) throw Exception("Field " + name + " not found");
        auto column = std::make_unique<TSortColumn>();
        column->FieldDesc = field;
        SetSortDefaults(*column);
        if (direction >= 0) column->DescendingOrder = direction == 1;
        if (sortType >= 0) column->SortType = TSortType(sortType);
        columns.push_back(std::move(column));
    }
    *FIndexFields = std::move(columns);
}

// ---------------------------------------------------------------------------
// Comparison
// ---------------------------------------------------------------------------

int TMemData::CompareRecords(void* recBuf1, void* recBuf2) {
    bool calcFilled = false;
    for (const auto& column : *FIndexFields) {
        const TCompareOptions options = GetSortOptions(*column);
        const int sign = column->DescendingOrder ? -1 : 1;
        const TFieldDesc& field = *column->FieldDesc;
        void* a = recBuf1;
        void* b = recBuf2;
        if (field.FieldDescKind() == fdkCalculated) {
            EnsureCalcBufs();
            if (!calcFilled) {
                if (OnGetCachedBuffer) {
                    OnGetCachedBuffer(FCalcRecBuf, recBuf1);
                    OnGetCachedBuffer(FCalcRecBuf2, recBuf2);
                } else {
                    std::memcpy(FCalcRecBuf, recBuf1, size_t(FRecordSize));
                    std::memcpy(FCalcRecBuf2, recBuf2, size_t(FRecordSize));
                }
                calcFilled = true;
            }
            a = FCalcRecBuf;
            b = FCalcRecBuf2;
        }
        const int result = CompareFields(a, b, field, options);
        if (result != 0) return result * sign;
    }
    return 0;
}

int TMemData::SortedCompare(TItemHeader* a, TItemHeader* b) {
    return CompareRecords(ItemRecBuf(a), ItemRecBuf(b));
}

void TMemData::Exchange(TItemHeader* item1, TItemHeader* item2) {
    if (item1 == item2) return;
    if (item1->Next == item2) {
        UnlinkItem(item2);
        LinkItemBefore(item2, item1);
        return;
    }
    TItemHeader* after1 = item1->Next;
    TItemHeader* after2 = item2->Next;
    UnlinkItem(item1);
    UnlinkItem(item2);
    LinkItemBefore(item2, after1);
    LinkItemBefore(item1, after2);
}

void TMemData::MoveSortedRecord(int dir) {
    MoveItemSorted(CurrentItem, dir);
}

// ---------------------------------------------------------------------------
// Sorting
// ---------------------------------------------------------------------------

namespace {

// How a column of fixed-size values sorts by an order-preserving unsigned
// key. Floating-point columns compared with a tolerance (dates always, the
// others when their delta is set) sort by the exact value; the sort then
// checks that no two neighbouring distinct values lie within the tolerance,
// which is when the exact order is also the order of the comparison.
struct KeySpec {
    int kind = 0;      // the data type the key is built from; 0: none
    bool real = false; // a floating-point value: NaN has no place in a key
    double delta = -1; // the comparison's tolerance, or below 0 for none
};

bool KeyKind(const TFieldDesc& f, KeySpec& key) {
    key = KeySpec();
    if (f.FieldDescKind() == fdkCalculated || f.HasParent()) return false;
    key.kind = f.DataType();
    switch (f.DataType()) {
    case dtInt8:
    case dtInt16:
    case dtInt32:
    case dtInt64:
    case dtUInt8:
    case dtUInt16:
    case dtUInt32:
    case dtUInt64:
    case dtBCD:
    case dtBoolean:
        return true;
    case dtSingle:
        key.real = true;
        if (SingleValueDelta > 0) key.delta = SingleValueDelta;
        return true;
    case dtFloat:
    case dtCurrency:
        key.real = true;
        if (DoubleValueDelta > 0) key.delta = DoubleValueDelta;
        return true;
    case dtDate:
    case dtTime:
    case dtDateTime:
        key.real = true;
        key.delta = DateTimeValueDelta;
        return true;
    default:
        key.kind = 0;
        return false;
    }
}

// The floating-point value of a real column, widened as the comparison
// widens it.
double RealValue(const std::uint8_t* p, int kind) {
    if (kind == dtSingle) {
        float f;
        std::memcpy(&f, p, sizeof f);
        return double(f);
    }
    double d;
    std::memcpy(&d, p, sizeof d);
    return d;
}

// Two values of a real column compared as the record store compares them:
// equal within the tolerance, else by value (NaN is equal to everything).
int CompareReal(double a, double b, double delta) {
    if (delta >= 0 && std::fabs(a - b) <= delta) return 0;
    return a < b ? -1 : (b < a ? 1 : 0);
}

std::uint64_t FloatKey(double d) {
    if (d == 0) d = 0; // -0 sorts with 0
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
    return (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
}

// The value back from its key (-0 comes back as 0, which compares the same).
double KeyReal(std::uint64_t key) {
    constexpr std::uint64_t signBit = 0x8000000000000000ull;
    return std::bit_cast<double>((key & signBit) ? key & ~signBit : ~key);
}

std::uint64_t ValueKey(const std::uint8_t* p, int kind) {
    constexpr std::uint64_t signFlip = 0x8000000000000000ull;
    auto load = [p](auto v) {
        std::memcpy(&v, p, sizeof(v));
        return v;
    };
    switch (kind) {
    // Narrow integers keep their high bytes at zero, so the radix sort
    // skips those digits.
    case dtInt8:
        return std::uint32_t(std::int32_t(load(std::int8_t()))) ^ 0x80000000u;
    case dtInt16:
        return std::uint32_t(std::int32_t(load(std::int16_t()))) ^ 0x80000000u;
    case dtInt32:
        return std::uint32_t(load(std::int32_t())) ^ 0x80000000u;
    case dtInt64:
    case dtBCD:
        return std::uint64_t(load(std::int64_t())) ^ signFlip;
    case dtUInt8:
        return load(std::uint8_t());
    case dtUInt16:
        return load(std::uint16_t());
    case dtUInt32:
        return load(std::uint32_t());
    case dtUInt64:
        return load(std::uint64_t());
    case dtBoolean:
        return load(std::uint8_t()) != 0 ? 1 : 0;
    case dtSingle:
        return FloatKey(load(float()));
    default:
        return FloatKey(load(double()));
    }
}

template <int K> struct KeyEntry {
    std::uint64_t key[K];
    std::uint32_t index;
    std::uint8_t rank[K];
};

// Stable LSD radix sort by (rank[0], key[0], rank[1], key[1], ...): the last
// column's least significant digit first, 11 bits a digit. One read pass
// counts every digit of a column; digits that are the same in every entry
// are skipped.
template <int K> void RadixSort(std::vector<KeyEntry<K>>& a) {
    using Entry = KeyEntry<K>;
    constexpr int kBits = 11, kDigits = 6, kBuckets = 1 << kBits; // 66 bits cover a key
    const size_t n = a.size();
    std::vector<Entry> tmp(n);
    std::vector<std::uint32_t> counts(size_t(kDigits + 1) * kBuckets);
    for (int c = K - 1; c >= 0; --c) {
        std::fill(counts.begin(), counts.end(), 0u);
        for (const Entry& e : a) {
            std::uint64_t k = e.key[c];
            for (int d = 0; d < kDigits; ++d, k >>= kBits)
                ++counts[size_t(d) * kBuckets + (k & (kBuckets - 1))];
            ++counts[size_t(kDigits) * kBuckets + e.rank[c]];
        }
        for (int d = 0; d <= kDigits; ++d) {
            std::uint32_t* count = counts.data() + size_t(d) * kBuckets;
            if (std::find(count, count + kBuckets, std::uint32_t(n)) != count + kBuckets) continue;
            std::uint32_t sum = 0;
            for (int b = 0; b < kBuckets; ++b) {
                const std::uint32_t v = count[b];
                count[b] = sum;
                sum += v;
            }
            const int shift = kBits * d;
            for (const Entry& e : a) {
                const unsigned digit =
                    d == kDigits ? e.rank[c] : unsigned((e.key[c] >> shift) & (kBuckets - 1));
                tmp[count[digit]++] = e;
            }
            a.swap(tmp);
        }
    }
}

} // namespace

namespace {
bool IsTextSortType(TDataType t) {
    return t == dtString || t == dtExtString || t == dtWideString || t == dtExtWideString;
}
} // namespace

// Sorting by text compares with the locale collation, which works on UTF-8:
// converting each value once, instead of twice per comparison, keeps a text
// sort near the cost of the comparisons themselves. Columns must be text or
// fixed-size keys; the comparison is the one CompareRecords makes.
bool TMemData::SortByPreparedKeys(const std::vector<TItemHeader*>& items, std::vector<TItemHeader*>& sorted) {
    struct Column {
        const TFieldDesc* field;
        KeySpec key; // a fixed-size value, or kind 0 for text
        bool wide, ordinal, ignoreCase, trim, nullsAfter;
        int sign;
    };
    std::vector<Column> columns;
    for (const auto& c : *FIndexFields) {
        const TFieldDesc& f = *c->FieldDesc;
        if (f.FieldDescKind() == fdkCalculated || f.HasParent()) return false;
        Column col{&f, KeySpec(), false, false, false, false, false, c->DescendingOrder ? -1 : 1};
        const TCompareOptions options = GetSortOptions(*c);
        if (options.Has(coPartialKey) || options.Has(coPartialCompare)) return false;
        if (!IsTextSortType(f.DataType()) && !KeyKind(f, col.key)) return false;
        col.wide = f.DataType() == dtWideString || f.DataType() == dtExtWideString;
        col.ordinal = options.Has(coOrdinalCompare);
        col.ignoreCase = options.Has(coCaseInsensitive);
        col.trim = f.Fixed() ? FTrimFixedChar : FTrimVarChar;
        col.nullsAfter = options.Has(coInvertNullOrder);
        columns.push_back(col);
    }
    struct Cell {
        bool null = false;
        std::uint64_t key = 0;
        double real = 0;      // real columns keep the value the comparison needs
        std::string text;     // UTF-8 for collation, the stored bytes when ordinal
        std::u16string wtext; // wide text compared by code units
    };
    const size_t n = items.size(), k = columns.size();
    std::vector<Cell> cells(n * k);
    for (size_t r = 0; r < n; ++r) {
        std::uint8_t* rec = ItemRecBuf(items[r]);
        for (size_t c = 0; c < k; ++c) {
            const Column& col = columns[c];
            Cell& cell = cells[r * k + c];
            cell.null = rec[FDataSize + col.field->FieldNo() - 1] == 1;
            if (cell.null) continue;
            std::uint8_t* data = rec + col.field->DataOffset();
            if (col.key.real) {
                cell.real = RealValue(data, col.key.kind);
                continue;
            }
            if (col.key.kind) {
                cell.key = ValueKey(data, col.key.kind);
                continue;
            }
            const std::uint16_t len = storage_detail::LoadLen(rec + col.field->Offset());
            const TDataType t = col.field->DataType();
            const void* p =
                (t == dtExtString || t == dtExtWideString) ? storage_detail::LoadSlot(data) : data;
            if (col.wide) {
                std::u16string w =
                    p ? std::u16string(static_cast<const char16_t*>(p), len) : std::u16string();
                if (col.trim)
                    while (!w.empty() && (w.back() == u' ' || w.back() == 0))
                        w.pop_back();
                if (col.ordinal)
                    cell.wtext = std::move(w);
                else
                    cell.text = Utf16ToUtf8(w);
            } else {
                std::string a = p ? std::string(static_cast<const char*>(p), len) : std::string();
                if (!col.trim)
                    a = a.substr(0, a.find('\0'));
                else
                    while (!a.empty() && (a.back() == ' ' || a.back() == '\0'))
                        a.pop_back();
                cell.text = col.ordinal ? std::move(a) : Cp1252ToUtf8(a);
            }
        }
    }
    auto compare = [&](size_t a, size_t b) {
        for (size_t c = 0; c < k; ++c) {
            const Column& col = columns[c];
            const Cell& x = cells[a * k + c];
            const Cell& y = cells[b * k + c];
            int result = 0;
            if (x.null || y.null) {
                if (x.null && y.null) continue;
                result = x.null ? (col.nullsAfter ? 1 : -1) : (col.nullsAfter ? -1 : 1);
            } else if (col.key.real) {
                result = CompareReal(x.real, y.real, col.key.delta);
            } else if (col.key.kind) {
                result = x.key < y.key ? -1 : (x.key > y.key ? 1 : 0);
            } else if (col.ordinal) {
                result = col.wide ? x.wtext.compare(y.wtext) : x.text.compare(y.text);
            } else {
                result = col.ignoreCase ? AnsiCompareText(x.text, y.text) : AnsiCompareStr(x.text, y.text);
            }
            if (result != 0) return (result < 0 ? -1 : 1) * col.sign;
        }
        return 0;
    };
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return compare(a, b) < 0; });
    sorted.clear();
    sorted.reserve(n);
    for (size_t i : order)
        sorted.push_back(items[i]);
    return true;
}

// Walking a long chain is a cache miss per row. When every row is visible and
// numbered 1..RecordCount and no cached change holds extra items, the blocks
// are read in memory order instead and each row lands at its number, which
// gives the same list order. Anything unexpected falls back to the walk.
bool TMemData::CollectItemsByNumber(std::vector<TItemHeader*>& items) const {
    if (Cache || FRecordCount <= 0 || !FirstItem) return false;
    const size_t n = size_t(FRecordCount);
    items.assign(n, nullptr);
    size_t found = 0;
    for (TBlockHeader* block = BlockMan->FirstBlock; block; block = block->Next) {
        for (int i = 0; i < block->ItemCount; ++i) {
            TItemHeader* item = BlockMan->BlockItem(block, i);
            if (item->Flag != flUsed) continue;
            const std::int64_t number = std::int64_t(item->Order) + FRecordNoOffset;
            if (number < 1 || number > std::int64_t(n) || items[size_t(number - 1)]) return false;
            items[size_t(number - 1)] = item;
            ++found;
        }
    }
    return found == n && items.front() == FirstItem && items.back() == LastItem;
}

void TMemData::SortItems() {
    if ((FIndexFields->empty() && !FOrderSaved) || !FirstItem) return;
    std::vector<TItemHeader*> items;
    if (!CollectItemsByNumber(items)) {
        items.clear();
        for (TItemHeader* p = FirstItem; p; p = p->Next)
            items.push_back(p);
    }
    const size_t n = items.size();
    std::vector<TItemHeader*> sorted;
    sorted.reserve(n);

    // Sorts by the keys fill() gives each item; fill() refuses an item it
    // has no key for, and accept() may refuse the sorted result, and then
    // nothing is sorted.
    auto sortByKeys = [&](auto tag, auto fill, auto accept) {
        using Entry = decltype(tag);
        std::vector<Entry> entries(n);
        for (size_t i = 0; i < n; ++i) {
            entries[i].index = std::uint32_t(i);
            if (!fill(items[i], entries[i])) return false;
        }
        RadixSort(entries);
        if (!accept(entries)) return false;
        for (const auto& e : entries)
            sorted.push_back(items[e.index]);
        return true;
    };
    auto acceptAll = [](const auto&) { return true; };

    if (FIndexFields->empty()) {
        // Back to fetch order: positive saved numbers ascending, then the
        // rows added later (0, -1, ...) in descending order.
        sortByKeys(
            KeyEntry<1>{},
            [](TItemHeader* item, KeyEntry<1>& e) {
                const std::int64_t v = item->SavedOrder;
                e.rank[0] = v > 0 ? 0 : 1;
                e.key[0] = v > 0 ? std::uint64_t(v) : std::uint64_t(-v);
                return true;
            },
            acceptAll);
    } else {
        const size_t columnCount = FIndexFields->size();
        bool fast = columnCount <= 2;
        bool tolerant = false;
        std::vector<KeySpec> keys(columnCount);
        for (size_t c = 0; c < columnCount; ++c) {
            if (!KeyKind(*(*FIndexFields)[c]->FieldDesc, keys[c])) fast = false;
            tolerant = tolerant || keys[c].delta >= 0;
        }
        auto fillColumn = [&](TItemHeader* item, size_t c, std::uint64_t& key, std::uint8_t& rank) {
            const TSortColumn& column = *(*FIndexFields)[c];
            const TFieldDesc& field = *column.FieldDesc;
            std::uint8_t* rec = ItemRecBuf(item);
            const bool invertNulls = GetSortOptions(column).Has(coInvertNullOrder);
            const bool null = rec[FDataSize + field.FieldNo() - 1] == 1;
            // NaN compares equal to every value, which no key can express.
            if (!null && keys[c].real && std::isnan(RealValue(rec + field.DataOffset(), keys[c].kind)))
                return false;
            // Nulls first (last with inverted null order); a descending
            // column reverses both.
            bool nullAfter = invertNulls;
            key = null ? 0 : ValueKey(rec + field.DataOffset(), keys[c].kind);
            if (column.DescendingOrder) {
                nullAfter = !nullAfter;
                key = ~key;
            }
            rank = null ? (nullAfter ? 2 : 0) : 1;
            return true;
        };
        // With a tolerance, equal keys mean equal values, but distinct keys
        // only mean distinct values when the values lie farther apart than
        // the tolerance. Along the sorted entries the values of a column
        // grow (or shrink) monotonically within a run of equal leading
        // columns, so checking each pair of neighbours at the column where
        // they first differ covers every pair.
        auto acceptTolerances = [&](const auto& entries) {
            if (!tolerant) return true;
            for (size_t i = 1; i < entries.size(); ++i) {
                const auto& a = entries[i - 1];
                const auto& b = entries[i];
                for (size_t c = 0; c < columnCount; ++c) {
                    if (a.rank[c] == b.rank[c] && a.key[c] == b.key[c]) continue;
                    if (keys[c].delta >= 0 && a.rank[c] == 1 && b.rank[c] == 1) {
                        const bool descending = (*FIndexFields)[c]->DescendingOrder;
                        const double x = KeyReal(descending ? ~a.key[c] : a.key[c]);
                        const double y = KeyReal(descending ? ~b.key[c] : b.key[c]);
                        if (CompareReal(x, y, keys[c].delta) == 0) return false;
                    }
                    break;
                }
            }
            return true;
        };
        if (fast) {
            if (columnCount == 1)
                fast = sortByKeys(
                    KeyEntry<1>{},
                    [&](TItemHeader* item, KeyEntry<1>& e) {
                        return fillColumn(item, 0, e.key[0], e.rank[0]);
                    },
                    acceptTolerances);
            else
                fast = sortByKeys(
                    KeyEntry<2>{},
                    [&](TItemHeader* item, KeyEntry<2>& e) {
                        return fillColumn(item, 0, e.key[0], e.rank[0]) &&
                               fillColumn(item, 1, e.key[1], e.rank[1]);
                    },
                    acceptTolerances);
        }
        if (!fast && !SortByPreparedKeys(items, sorted)) {
            sorted = items;
            std::stable_sort(sorted.begin(), sorted.end(),
                             [this](TItemHeader* a, TItemHeader* b) { return SortedCompare(a, b) < 0; });
        }
    }

    // The fetch order is kept before the first sort renumbers anything.
    if (!FIndexFields->empty() && !FOrderSaved) {
        for (TItemHeader* item : items)
            item->SavedOrder = item->Order;
        FOrderSaved = true;
    }
    // Relink the chain in the new order (records stay where they are) and
    // renumber every row as a full reordering does, in one pass over the
    // sorted items rather than a walk of the freshly shuffled chain.
    // The visible rows in their new order are what the record-number cache
    // will hold; they are left in it, not yet in use (see PrepareRecNoCache).
    std::vector<TItemHeader*>& cache = *FRecordNoCache;
    cache.clear();
    const bool keepOrder = !FRecordSearch;
    if (keepOrder) cache.reserve(sorted.size() + 1);
    FRecordNoOffset = 0;
    int number = 1;
    TItemHeader* prev = nullptr;
    for (TItemHeader* item : sorted) {
        item->Prev = prev;
        if (prev) prev->Next = item;
        if (OmitRecord(item)) {
            item->Order = 0;
        } else {
            item->Order = number++;
            if (keepOrder) cache.push_back(item);
        }
        prev = item;
    }
    if (keepOrder) cache.push_back(nullptr);
    FirstItem = sorted.front();
    LastItem = sorted.back();
    LastItem->Next = nullptr;
    FRecordCount = number - 1;
    if (FIndexFields->empty()) FOrderSaved = false;
    UpdateClonedData();
}
