// Raising the data-access layer's assertions.
#include "data/access/detail/AccessAssert.h"

namespace access_detail {
using namespace storage_detail;

void AccessAssertFailed(const std::string& message, const char* unit) {
    throw EAccessAssertion(message, unit);
}

// The property number is the whole message, so the unit is what tells where it was not handled.
void UnknownProp(int prop, const char* unit) {
    throw EAccessAssertion(std::to_string(prop), unit);
}

} // namespace access_detail
