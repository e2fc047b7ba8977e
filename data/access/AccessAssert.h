// Broken invariants of the data-access layer: an assertion that names the
// unit it belongs to, with the exact message the layer promises.
#pragma once

#include "framework/SharedExceptions.h"

#include <string>

// An assertion of the data-access layer. The message is exactly the text
// given (for an unknown property id: the id in decimal); Unit() names the
// unit ("CRAccess", "DBAccess", "UniProvider", ...).
class EAccessAssertion : public EAssertionFailed {
public:
    EAccessAssertion(std::string message, std::string unit)
        : EAssertionFailed(std::move(message)), FUnit(std::move(unit)) {}
    const std::string& Unit() const { return FUnit; }

private:
    std::string FUnit;
};

[[noreturn]] void AccessAssertFailed(const std::string& message, const char* unit);
// An unknown property id: the message is the id in decimal.
[[noreturn]] void UnknownProp(int prop, const char* unit = "CRAccess");

#define ACCESS_ASSERT(cond, text, unit)                                                                      \
    do {                                                                                                     \
        if (!(cond)) ::AccessAssertFailed((text), (unit));                                                   \
    } while (0)
