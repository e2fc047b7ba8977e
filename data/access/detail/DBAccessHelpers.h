// Small helpers shared by the connection component's and the transaction
// component's sources.
#pragma once

#include "data/access/AccessAssert.h"
#include "data/access/DAConsts.h"

#include <algorithm>
#include <vector>

namespace access_detail {

[[noreturn]] inline void MustBeOverrided() {
    ::AccessAssertFailed(dacons::SMustBeOverrided, "DBAccess");
}

template <class T> void EraseValue(std::vector<T*>& list, const T* value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

} // namespace access_detail
