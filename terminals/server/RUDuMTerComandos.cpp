// Per-terminal command queue.
#include "terminals/server/RUDuMTerComandos.h"

#include "platform/Exception.h"

// Limit is exclusive, so a limit of 0 (an empty list) rejects every index.
void TRUDuMTerComandos::CheckIndex(int Index, int Limit) const {
    if (Index < 0 || Index >= Limit)
        throw EArgumentException("Specified argument was out of the range of valid values. Index: " +
                                 std::to_string(Index));
}

int TRUDuMTerComandos::New(std::string AComando, int32_t ATimeOut) {
    return Add(std::make_unique<TRUDuMTerComando>(std::move(AComando), ATimeOut));
}

int TRUDuMTerComandos::Add(std::unique_ptr<TRUDuMTerComando> AItem) {
    FItems.push_back(std::move(AItem));
    return Count() - 1;
}

void TRUDuMTerComandos::Insert(int Index, std::unique_ptr<TRUDuMTerComando> AItem) {
    // One past the end is allowed here: with 3 items, index 3 appends and 4 raises.
    CheckIndex(Index, Count() + 1);
    FItems.insert(FItems.begin() + Index, std::move(AItem));
}

TRUDuMTerComando* TRUDuMTerComandos::GetObject(int Index) const {
    CheckIndex(Index, Count());
    // The list keeps ownership; the pointer survives later insertions but not its item's removal
    // or replacement.
    return FItems[static_cast<size_t>(Index)].get();
}

void TRUDuMTerComandos::SetObject(int Index, std::unique_ptr<TRUDuMTerComando> AItem) {
    CheckIndex(Index, Count());
    // The assignment frees the command that held this position.
    FItems[static_cast<size_t>(Index)] = std::move(AItem);
}

void TRUDuMTerComandos::Delete(int Index) {
    CheckIndex(Index, Count());
    // Later commands move down one, so indexes taken before this call go stale.
    FItems.erase(FItems.begin() + Index);
}
