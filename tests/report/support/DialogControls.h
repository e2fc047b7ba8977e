// The controls a report of this program may place on a dialog page are its
// host's own; these three stand for them: a button that closes the window
// with its ModalResult, an edit whose Text scripts read, and a label that
// takes no focus. The button and the edit publish every script event a
// dialog control may raise, the label those of the mouse.
#pragma once

#include <memory>
#include <string>

#include "report/detail/dudClassBuilder.h"
#include "report/dudDialogPage.h"

namespace reporttest {

// Wraps three live GUI controls as dialog components that scripts can reach by published name. The
// first call of StaticClassInfo builds the class record, publishes its events and, where there are
// any, its properties, and registers it. A property set before the control exists waits in a
// field; CreateControl hands it to the new control, and from then on the setter updates both. The
// label keeps no field of its own, so it merely makes its control.
class TdudTestButtonControl : public TdudDialogControl {
public:
    using TdudDialogControl::TdudDialogControl;
    const char* ClassName() const noexcept override { return "TdudTestButtonControl"; }
    static const TdudClassInfo* StaticClassInfo() {
        // The lambda runs once, when the function is first called, and later calls return the
        // stored pointer. The record inside it is static too, because its address is registered
        // and returned after the lambda has ended.
        static const TdudClassInfo* info = [] {
            static TdudClassInfo self("TdudTestButtonControl", TdudDialogControl::StaticClassInfo(),
                                      [](TComponent* o) -> TObject* { return new TdudTestButtonControl(o); });
            report_detail::ClassBuilder<TdudTestButtonControl> b(self);
            b.Int("ModalResult", &TdudTestButtonControl::ModalResult, &TdudTestButtonControl::SetModalResult,
                  0);
            dudPublishDialogEvents(self, dudDialogControlEvents());
            dudRegisterClass(&self);
            return &self;
        }();
        return info;
    }
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int Value) {
        FModalResult = Value;
        if (HasControl()) Button()->SetModalResult(Value);
    }
    // The cast holds because CreateControl makes nothing but a TButton; SetModalResult tests
    // HasControl() before coming here.
    TButton* Button() { return static_cast<TButton*>(Control()); }

protected:
    std::unique_ptr<TControl> CreateControl() override {
        // Made without an owner, so the returned unique_ptr alone owns it.
        auto b = std::make_unique<TButton>(nullptr);
        b->SetModalResult(FModalResult);
        return b;
    }
    bool CaptionFollowsName() const override { return true; }

private:
    int FModalResult = mrNone;
};

class TdudTestEditControl : public TdudDialogControl {
public:
    using TdudDialogControl::TdudDialogControl;
    const char* ClassName() const noexcept override { return "TdudTestEditControl"; }
    static const TdudClassInfo* StaticClassInfo() {
        static const TdudClassInfo* info = [] {
            static TdudClassInfo self("TdudTestEditControl", TdudDialogControl::StaticClassInfo(),
                                      [](TComponent* o) -> TObject* { return new TdudTestEditControl(o); });
            report_detail::ClassBuilder<TdudTestEditControl> b(self);
            b.Str("Text", &TdudTestEditControl::Text, &TdudTestEditControl::SetText);
            dudPublishDialogEvents(self, dudDialogControlEvents());
            dudRegisterClass(&self);
            return &self;
        }();
        return info;
    }
    // Once the edit exists it is the source, so text typed there is seen: after SetText("a") and
    // typing "b" over it, this returns "b" while FText still holds "a".
    std::string Text() const { return HasControl() ? Edit()->Text() : FText; }
    void SetText(const std::string& Value) {
        FText = Value;
        if (HasControl()) Edit()->SetText(Value);
    }
    // Text() is const and needs the control, hence the const_cast to reach Control().
    TEdit* Edit() const { return static_cast<TEdit*>(const_cast<TdudTestEditControl*>(this)->Control()); }

protected:
    std::unique_ptr<TControl> CreateControl() override {
        auto e = std::make_unique<TEdit>(nullptr);
        e->SetText(FText);
        return e;
    }

private:
    std::string FText;
};

class TdudTestLabelControl : public TdudDialogControl {
public:
    using TdudDialogControl::TdudDialogControl;
    const char* ClassName() const noexcept override { return "TdudTestLabelControl"; }
    static const TdudClassInfo* StaticClassInfo() {
        static const TdudClassInfo* info = [] {
            static TdudClassInfo self("TdudTestLabelControl", TdudDialogControl::StaticClassInfo(),
                                      [](TComponent* o) -> TObject* { return new TdudTestLabelControl(o); });
            // No ClassBuilder is needed here, as the label adds no property of its own.
            dudPublishDialogEvents(self,
                                   {"OnClick", "OnDblClick", "OnMouseDown", "OnMouseMove", "OnMouseUp"});
            dudRegisterClass(&self);
            return &self;
        }();
        return info;
    }

protected:
    std::unique_ptr<TControl> CreateControl() override { return std::make_unique<TLabel>(nullptr); }
    bool IsWindowed() const override { return false; }
};

} // namespace reporttest
