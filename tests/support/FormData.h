// Form data of a root component through a string, for the tests that write
// a form and read it back.
#pragma once

#include <string>

#include "framework/Filer.h"
#include "framework/Streams.h"

namespace testsupport {

inline std::string FormOf(TComponent& Root) {
    TStringStream s;
    TWriter(s).WriteRootComponent(Root);
    return s.DataString();
}

inline void LoadForm(const std::string& Bytes, TComponent& Root) {
    TStringStream s(Bytes);
    TReader(s).ReadRootComponent(Root);
}

} // namespace testsupport
