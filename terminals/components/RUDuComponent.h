// Base class of the terminal, device, scale, words and speech components.
//
// Where the classes of this folder live:
//   RUDuComponent.h    TRUDuComponent
//   RUDuThreadTimer.h  TRUDuThreadTimer
#pragma once

#include <string>

#include "framework/Classes.h"

// A component of the terminal library. It only adds the design-time
// `AboutRUDu` text, which the form data may store and nothing reads.
class TRUDuComponent : public TComponent {
public:
    using TComponent::TComponent;
    const char* ClassName() const noexcept override { return "TRUDuComponent"; }

    const std::string& AboutRUDu() const { return FAboutRUDu; }
    void SetAboutRUDu(const std::string& Value) { FAboutRUDu = Value; }

private:
    std::string FAboutRUDu;
};
