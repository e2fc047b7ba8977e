// Up-down arrows beside a number edit: each click on an arrow, or an Up or
// Down key typed in the edit, steps the edit's number within its limits.
#pragma once

#include <memory>

#include "gui/Controls.h"

enum TdudUDBtnType { btNext, btPrev };

// Life cycle: the constructor builds the two arrows; SetAssociate binds an
// edit (borrowed: both usually belong to one form). Position is written
// into the edit as digits; a step starts from the number the edit holds,
// so what was typed counts (nothing typed counts as Min). Steps stop at
// Min and Max (no wrapping). Main thread only.
class TdudUpDown : public TWinControl {
public:
    explicit TdudUpDown(TComponent* AOwner);
    ~TdudUpDown() override;
    const char* ClassName() const noexcept override { return "TdudUpDown"; }

    int Min() const { return FMin; }
    int Max() const { return FMax; }
    // Limits in either order; Position is brought inside them.
    void SetLimits(int AMin, int AMax);
    int Increment() const { return FIncrement; }
    void SetIncrement(int Value) { FIncrement = Value < 1 ? 1 : Value; }

    // The number the edit starts with, brought within the limits (Min
    // for an empty edit); without an edit, the last position set.
    int Position() const;
    // Clamped to the limits; the edit shows it.
    void SetPosition(int Value);

    TEdit* Associate() const;
    void SetAssociate(TEdit* Value);
    // Up and Down keys in the edit step too (on by default).
    bool ArrowKeys = true;

    // One step as a click on that arrow makes it.
    void Click(TdudUDBtnType Button);
    // After a step changed the position.
    TNotifyEvent OnClick;

private:
    struct Parts;
    std::unique_ptr<Parts> FParts;
    int FMin = 0;
    int FMax = 100;
    int FIncrement = 1;
    int FPosition = 0;
};
