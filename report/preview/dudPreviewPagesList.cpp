// The prepared reports of a report.
#include "report/preview/dudPreviewPages.h"

// Owns the stores of prepared pages that belong to one report and tracks which of them is current.
// It starts with one store, the main one at index 0, and neither Clear nor Delete removes the
// last. A switch goes through SetCurrentIndex, which binds the engine and the script variables to
// the new store and then notifies the listener. Where the current store only changes place, Delete
// and SetMain correct the index without that step.
TdudPreviewPagesList::TdudPreviewPagesList(TdudReport* aReport) : FReport(aReport) {
    FList.push_back(std::make_unique<TdudPreviewPages>(aReport));
    FCurrentIndex = 0;
}

TdudPreviewPagesList::~TdudPreviewPagesList() {
    // Detail stores first; the main one goes last.
    while (FList.size() > 1)
        FList.pop_back();
    FList.clear();
}

TdudCustomPreviewPages* TdudPreviewPagesList::Items(int Index) const {
    if (Index < 0 || Index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return FList[static_cast<size_t>(Index)].get();
}

TdudCustomPreviewPages* TdudPreviewPagesList::Add() {
    FList.push_back(std::make_unique<TdudPreviewPages>(FReport));
    return FList.back().get();
}

TdudCustomPreviewPages* TdudPreviewPagesList::AddAsCurrent() {
    TdudCustomPreviewPages* pages = Add();
    SetCurrentIndex(Count() - 1);
    return pages;
}

// The main store stays with its pages. SetCurrentIndex runs even if it was already current, so the
// listener is told.
void TdudPreviewPagesList::Clear() {
    while (FList.size() > 1)
        FList.pop_back();
    SetCurrentIndex(0);
}

void TdudPreviewPagesList::Delete(int Index) {
    if (Count() <= 1 || Index < 0 || Index >= Count()) return;
    const bool wasCurrent = Index == FCurrentIndex;
    FList.erase(FList.begin() + Index);
    // The last store takes over from a deleted current one: with three stores and index 1 current,
    // Delete(1) makes the former third store current, now at index 1.
    if (wasCurrent)
        SetCurrentIndex(Count() - 1);
    else if (Index < FCurrentIndex)
        --FCurrentIndex; // the current store stays current: the engine and the preview stay bound to it
}

void TdudPreviewPagesList::Delete(TdudCustomPreviewPages* Item) {
    for (int i = 0; i < Count(); ++i)
        if (FList[static_cast<size_t>(i)].get() == Item) {
            Delete(i);
            return;
        }
}

void TdudPreviewPagesList::SetCurrent(TdudCustomPreviewPages* Item) {
    if (!Item || Item == Current()) return;
    int index = -1;
    for (int i = 0; i < Count(); ++i)
        if (FList[static_cast<size_t>(i)].get() == Item) index = i;
    if (index == -1) {
        // The list takes over a store it did not make.
        FList.emplace_back(Item);
        index = Count() - 1;
    }
    SetCurrentIndex(index);
}

// Moves Item to the front, or takes ownership if it is not in the list. The current store stays
// the same object.
void TdudPreviewPagesList::SetMain(TdudCustomPreviewPages* Item) {
    if (!Item) return;
    TdudCustomPreviewPages* current = Current();
    int index = -1;
    for (int i = 0; i < Count(); ++i)
        if (FList[static_cast<size_t>(i)].get() == Item) index = i;
    std::unique_ptr<TdudCustomPreviewPages> moved;
    if (index == -1) {
        moved.reset(Item);
    } else {
        moved = std::move(FList[static_cast<size_t>(index)]);
        FList.erase(FList.begin() + index);
    }
    FList.insert(FList.begin(), std::move(moved));
    // Finds the current store again by address: if index 0 was current and index 2 moved to the
    // front, FCurrentIndex becomes 1.
    for (int i = 0; i < Count(); ++i)
        if (FList[static_cast<size_t>(i)].get() == current) FCurrentIndex = i;
}

void TdudPreviewPagesList::SetCurrentIndex(int Value) {
    // Value is stored unchecked, so callers pass a valid index.
    FCurrentIndex = Value;
    if (!FReport) return;
    TdudCustomPreviewPages* pages = Current();
    if (TdudCustomEngine* engine = FReport->Engine()) engine->SetPreviewPages(pages);
    FReport->SetScriptVar("Report", FReport);
    FReport->SetScriptVar("PreviewPages", pages);
    FReport->SetScriptVar("Engine", FReport->Engine());
    FReport->SetScriptVar("Outline", pages->Outline());
    CurPagesChanged();
}

void TdudPreviewPagesList::CurPagesChanged() {
    if (OnPreviewPagesChanged) OnPreviewPagesChanged();
}
