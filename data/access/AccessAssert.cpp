// Raising the data-access layer's assertions.
#include "data/access/AccessAssert.h"

// Keeps the throws behind ACCESS_ASSERT and UnknownProp out of line; neither function ever
// returns.
void AccessAssertFailed(const std::string& message, const char* unit) {
    throw EAccessAssertion(message, unit);
}

void UnknownProp(int prop, const char* unit) {
    throw EAccessAssertion(std::to_string(prop), unit);
}
