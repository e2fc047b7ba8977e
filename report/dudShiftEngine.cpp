// Object shifting: when an object of a band grows or shrinks, the objects
// below it move so that they keep their distance (tree mode: along the
// "directly below" relations; linear mode: by the accumulated growth of the
// objects above).
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "report/dudEngine.h"

namespace dudEngine {

namespace {

// Edges closer together than this count as touching, so rounding in coordinates cannot turn
// neighbours into overlapping objects.
constexpr double kTol = 0.0001;

bool Overlap(double A1, double A2, double B1, double B2) {
    return A1 < B2 - kTol && B1 < A2 - kTol;
}

struct Rect {
    double L, T, R, B;
};

} // namespace

// The shift record of one object (or, for a root, of the container).
class TdudShiftItem {
public:
    TdudComponent* FReportObject = nullptr;
    // Own growth of the object, negative when it shrank, as set by InitShiftAmount.
    double FShiftAmount = 0;
    // In tree mode this is how far the object's bottom moved, own growth included, and it is what
    // the children receive. In linear mode it is the move of the object's top, without its own
    // growth.
    double FShiftedTo = 0;
    // Lowest bottom edge among the objects that have placed this one so far; it decides whether a
    // further one may place it again.
    double FMinDist = 0;
    bool FShifted = false;
    // Number of tree parents. It stays 0 for the root, for items nothing leads to, and in linear
    // mode.
    int FRefCount = 0;
    std::vector<TdudShiftItem*> FShiftChildren;
    Rect Bounds() const {
        const double l = FReportObject->AbsLeft(), t = FReportObject->AbsTop();
        return {l, t, l + FReportObject->Width(), t + FReportObject->Height()};
    }
};

// One container's structure: a tree under a root, or a list sorted by top.
struct TdudShiftEngine::Structure {
    TdudComponent* Container = nullptr;
    bool Linear = false;
    // Owns all the items; Root, Sorted, ByObject and the child lists hold plain pointers into it.
    std::vector<std::unique_ptr<TdudShiftItem>> Items;
    TdudShiftItem* Root = nullptr;
    std::vector<TdudShiftItem*> Sorted;
    std::unordered_map<TdudComponent*, TdudShiftItem*> ByObject;
};

namespace {

// Walks down depth first. Shift is how far the bottom of P moved; each child moves by it and
// passes on its own growth as well. If A grows by 20 under the root, A stays, its children move by
// 20, and a child that grew by 5 hands 25 to the objects below it.
void InternalShiftTree(TdudShiftItem* P, double Shift) {
    P->FShifted = true;
    P->FShiftedTo = Shift;
    // False just for the root, whose children are placed without looking at FMinDist.
    const bool hasParent = P->FRefCount > 0;
    TdudComponent* pObj = P->FReportObject;
    // The caller has already moved P, so this is its new bottom.
    const double bottom = pObj ? pObj->Top() + pObj->Height() : 0;
    for (TdudShiftItem* C : P->FShiftChildren) {
        TdudComponent* O = C->FReportObject;
        if (!O) continue;
        const double prev = C->FShiftedTo;
        // An object with several parents follows the lowest one. After a parent ending at 50 has
        // placed it, one ending at 40 or at 50 changes nothing.
        if (hasParent && C->FMinDist > 0 && (C->FMinDist > bottom || std::fabs(C->FMinDist - bottom) < kTol))
            continue;
        // A lower parent takes over, so the earlier move is taken back first. With FShiftedTo at
        // 25 and own growth of 5, the object had moved by 20, and it goes up by 20 before the new
        // shift applies.
        if (hasParent && C->FMinDist > 0)
            O->SetTop(O->Top() - (prev - C->FShiftAmount));
        else if (prev != 0 && Shift != 0)
            O->SetTop(O->Top() - prev);
        double s;
        auto* view = dynamic_cast<TdudView*>(O);
        const TdudShiftMode mode = view ? view->ShiftMode() : smAlways;
        // A negative shift moves the object whatever its mode, so gaps left by shrinking close up.
        if (mode == smAlways || Shift < 0) {
            O->SetTop(O->Top() + Shift);
            s = Shift + C->FShiftAmount;
        } else if (mode == smDontShift) {
            // The object stays where it is, so the objects below it feel just its own growth.
            s = C->FShiftAmount;
        } else {
            const double parentBottom = pObj ? pObj->Top() + pObj->Height() : 0;
            // The object gives way only as far as needed: with the parent's bottom at 60 and its
            // top at 50 it moves by 10, not by the whole shift. A band as parent does not push in
            // this mode.
            if (pObj && !dynamic_cast<TdudBand*>(pObj) && parentBottom > O->Top()) {
                s = (parentBottom - O->Top()) + C->FShiftAmount;
                O->SetTop(parentBottom);
            } else {
                s = prev;
            }
        }
        if (hasParent) C->FMinDist = std::max(C->FMinDist, bottom);
        // Going down again is needed only for a first visit or a changed shift; this spares
        // repeated walks through branches that share children.
        if (!C->FShifted || std::fabs(C->FShiftedTo - s) >= kTol) InternalShiftTree(C, s);
    }
}

// Compares each object with those after it in top order and collects the moves in FShiftedTo. The
// positions change only in the last loop.
void InternalShiftLine(const std::vector<TdudShiftItem*>& List) {
    for (size_t i = 0; i < List.size(); ++i) {
        TdudShiftItem* A = List[i];
        TdudComponent* X = A->FReportObject;
        if (!X) continue;
        const double a = A->FShiftAmount, sa = A->FShiftedTo;
        for (size_t j = i + 1; j < List.size(); ++j) {
            TdudShiftItem* B = List[j];
            TdudComponent* Y = B->FReportObject;
            if (!Y) continue;
            auto* view = dynamic_cast<TdudView*>(Y);
            const TdudShiftMode mode = view ? view->ShiftMode() : smAlways;
            if (mode == smDontShift) continue;
            // Height already contains the growth, so subtracting it gives the old bottom. With top
            // 10, height 50 and growth 20 the old bottom is 40, and only objects starting there or
            // lower are affected.
            if (Y->Top() < X->Top() + X->Height() - a - kTol) continue;
            // In this mode an object beside X, with no shared width, is left alone.
            if (mode == smWhenOverlapped &&
                (Y->Left() > X->Left() + X->Width() - kTol || X->Left() > Y->Left() + Y->Width() - kTol))
                continue;
            // Where the bottom of X ends up once its own pending move is applied.
            const double nb = X->Top() + X->Height() + sa;
            double v = B->FShiftedTo;
            // The bottom of X moves by a + sa: 30 for a move of 10 and a growth of 20. Growth
            // takes the larger of the competing shifts, shrinking the smaller, so parallel objects
            // do not add up.
            if (a > 0 || (B->FShifted && nb > Y->Top() + v))
                v = std::max(v, a + sa);
            else
                v = std::min(v, a + sa);
            if (B->FShifted && B->FMinDist > Y->Top() + v) break;
            B->FMinDist = std::max(B->FMinDist, nb);
            B->FShiftedTo = v;
            B->FShifted = true;
        }
    }
    // Tops are written last because the loops above compare original positions. FShiftedTo
    // survives the run, so items need InitShiftAmount before the next one, or the same move is
    // added again.
    for (TdudShiftItem* item : List)
        if (item->FReportObject) item->FReportObject->SetTop(item->FReportObject->Top() + item->FShiftedTo);
}

} // namespace

TdudShiftEngine::TdudShiftEngine() = default;
// Defined here because destroying the owned structures needs the complete Structure type.
TdudShiftEngine::~TdudShiftEngine() = default;

TdudShiftEngine::Structure* TdudShiftEngine::Find(TdudComponent* Container) const {
    for (const auto& s : FContainers)
        if (s && s->Container == Container) return s.get();
    return nullptr;
}

// Records which objects lie below which while the layout still has its original sizes. It has to
// run before objects grow, and a container already prepared keeps its structure until it is
// cleared.
void TdudShiftEngine::PrepareShiftTree(TdudComponent* Container) {
    ClearDestroyQueue();
    if (!Container || Find(Container)) return;
    auto* band = dynamic_cast<TdudBand*>(Container);
    // Without a structure, InitShiftAmount and ShiftObjects find nothing for this band and return.
    if (band && band->ShiftEngine == seDontShift) return;
    auto structure = std::make_unique<Structure>();
    structure->Container = Container;
    const double width = Container->Width();
    std::vector<TdudShiftItem*> list;
    for (int i = 0; i < Container->Objects().Count(); ++i) {
        TdudComponent* o = Container->Objects()[i];
        const double l = o->Left(), r = o->Left() + o->Width();
        if (width <= 0) break;
        // An object takes part if its left or right edge falls within the container's width: at
        // width 100, -10..50 is kept and 110..150 is left out.
        if (!((l >= 0 && l <= width) || (r >= 0 && r <= width))) continue;
        auto item = std::make_unique<TdudShiftItem>();
        item->FReportObject = o;
        structure->ByObject[o] = item.get();
        list.push_back(item.get());
        structure->Items.push_back(std::move(item));
    }
    // The loops below look for lower objects only at later positions, so they depend on this
    // order. Objects with equal tops keep their order in the container.
    std::stable_sort(list.begin(), list.end(), [](const TdudShiftItem* a, const TdudShiftItem* b) {
        return a->FReportObject->Top() < b->FReportObject->Top();
    });
    if (band && band->ShiftEngine == seLinear) {
        structure->Linear = true;
        structure->Sorted = list;
        FContainers.push_back(std::move(structure));
        return;
    }
    auto root = std::make_unique<TdudShiftItem>();
    TdudShiftItem* rootItem = root.get();
    structure->Items.push_back(std::move(root));
    std::vector<TdudShiftItem*> all;
    all.push_back(rootItem);
    all.insert(all.end(), list.begin(), list.end());
    // The root lies just above the container, so that an object at the
    // container's top edge still has the root above it.
    const double cl = Container->AbsLeft(), ct = Container->AbsTop();
    auto rectOf = [&](size_t k) -> Rect {
        if (k == 0) return {cl, ct - 1, cl + width + 1, ct};
        return all[k]->Bounds();
    };
    std::vector<bool> unreachable(all.size(), false);
    for (size_t i = 0; i < all.size(); ++i) {
        TdudShiftItem* A = all[i];
        // All candidates above this item were handled earlier, so a count of 0 is final. It gets
        // no children either, which leaves objects hanging only from it unreached too.
        if (i > 0 && A->FRefCount == 0) {
            unreachable[i] = true;
            continue;
        }
        const Rect ra = rectOf(i);
        for (size_t j = i + 1; j < all.size(); ++j) {
            const Rect rb = rectOf(j);
            // A child must start lower, share some width with A and not overlap it vertically.
            if (Overlap(ra.T, ra.B, rb.T, rb.B) || !(ra.T < rb.T) || !Overlap(ra.L, ra.R, rb.L, rb.R))
                continue;
            const double stripL = std::max(ra.L, rb.L), stripR = std::min(ra.R, rb.R);
            bool blocked = false;
            // Looks for an object between the two inside their shared strip. With A at 0..10, K at
            // 20..30 and B at 40..50 in one column, A links to K and K to B, but A does not link
            // to B, so B is not shifted by both.
            for (size_t k = i + 1; k < j && !blocked; ++k) {
                const Rect rk = rectOf(k);
                if (Overlap(rk.T, rk.B, ra.T, ra.B) || Overlap(rk.T, rk.B, rb.T, rb.B)) continue;
                if (!Overlap(rk.L, rk.R, stripL, stripR)) continue;
                // Objects without height can share one top. If either has none, K blocks only when
                // it starts clearly above B.
                const bool positive = rk.B - rk.T > 0 && rb.B - rb.T > 0;
                if (positive || rk.T < rb.T - kTol) blocked = true;
            }
            if (blocked) continue;
            A->FShiftChildren.push_back(all[j]);
            ++all[j]->FRefCount;
        }
    }
    // Unreachable items have nothing above them and never move.
    for (size_t k = 1; k < all.size(); ++k)
        if (unreachable[k]) {
            structure->ByObject.erase(all[k]->FReportObject);
            // The item stays owned by Items, but without an object, and missing from ByObject, it
            // can no longer be given an amount.
            all[k]->FReportObject = nullptr;
        }
    rootItem->FReportObject = Container;
    structure->Root = rootItem;
    FContainers.push_back(std::move(structure));
}

// Call it with the change in height before ShiftObjects; it also wipes the results of the previous
// run. Objects without a prepared container, or left out of its structure, are ignored.
void TdudShiftEngine::InitShiftAmount(TdudComponent* Object, double Amount) {
    if (!Object || !Object->Parent()) return;
    Structure* s = Find(Object->Parent());
    if (!s) return;
    auto it = s->ByObject.find(Object);
    if (it == s->ByObject.end()) return;
    TdudShiftItem* item = it->second;
    item->FShiftAmount = Amount;
    item->FShiftedTo = 0;
    item->FMinDist = 0;
    item->FShifted = false;
}

void TdudShiftEngine::ShiftObjects(TdudComponent* Container) {
    ClearDestroyQueue();
    Structure* s = Find(Container);
    if (!s) return;
    if (s->Linear) {
        InternalShiftLine(s->Sorted);
    } else if (s->Root) {
        s->Root->FShifted = false;
        // The container's top edge does not move, so the first level starts with a shift of 0.
        InternalShiftTree(s->Root, 0);
    }
}

void TdudShiftEngine::Clear() {
    FContainers.clear();
}

void TdudShiftEngine::ClearContainer(TdudComponent* Container) {
    for (size_t i = 0; i < FContainers.size(); ++i)
        if (FContainers[i] && FContainers[i]->Container == Container) {
            FContainers.erase(FContainers.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

void TdudShiftEngine::ClearDestroyQueue() {
    FDestroyQueue.clear();
}

void TdudShiftEngine::ObjectDestroyed(TdudComponent* Object) {
    for (size_t i = 0; i < FContainers.size(); ++i) {
        Structure* s = FContainers[i].get();
        if (!s) continue;
        if (s->Container == Object) {
            // The structure is parked, not freed, so it lives on until the next PrepareShiftTree,
            // ShiftObjects or ClearDestroyQueue.
            FDestroyQueue.push_back(std::move(FContainers[i]));
            FContainers.erase(FContainers.begin() + static_cast<std::ptrdiff_t>(i));
            // The next entry has slid into this place. At index 0 the unsigned value wraps and the
            // loop's increment brings it back to 0.
            --i;
            continue;
        }
        auto it = s->ByObject.find(Object);
        if (it != s->ByObject.end()) {
            // The item itself must stay, as other items may list it as a child; the shifting loops
            // skip items without an object.
            it->second->FReportObject = nullptr;
            s->ByObject.erase(it);
        }
    }
}

} // namespace dudEngine
