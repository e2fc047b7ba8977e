// The memory budget of script runs. What a script's values take is counted
// where all of it is asked for: the program's allocator marks every block
// the thread takes while a budget counts on it with that budget's account,
// and gives it back to that account when the block is freed, so nothing a
// script can build goes uncounted, whichever call built it, and nothing it
// gave back stays counted.
#include "script/sx_budget.h"

#include <string>

#include "framework/Work.h"

namespace script_detail {

void BudgetExceeded() {
    const platform::HeapAccount* account = platform::CountingAccount();
    throw EsxMemoryBudget("Script stopped for holding more than " +
                          std::to_string(account ? account->Limit() : 0) + " bytes");
}

namespace {

// Long work of the library (a list's text, its sorting, Format, a picture
// sized) checks the running script's limits as it goes, and its budget
// before a large block.
void CheckLibraryWork(std::size_t Bytes) {
    CheckBudget(Bytes);
    CheckTimeLimit();
}

[[maybe_unused]] const bool kWorkCheckSet = [] {
    framework::SetWorkCheck(&CheckLibraryWork);
    return true;
}();

} // namespace

} // namespace script_detail

void sxCheckMemory(std::size_t Bytes) {
    script_detail::CheckBudget(Bytes);
}

void sxCheckLimits() {
    script_detail::CheckLimits();
}
