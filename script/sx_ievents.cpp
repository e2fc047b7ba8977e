// The eight control event adapters.
#include "script/sx_ievents.h"

namespace {

// Runs a script procedure for a control event and carries changed by-reference values back to the
// host. Each DoEvent converts the host's arguments, where a missing one counts as 0, into the
// Params of a Call and runs the handler on that copy. Changes therefore land in Params first, and
// are stored in Args only if the handler declares the parameter and the host passed that slot.
Variant Arg(const std::vector<Variant>& args, size_t i) {
    return i < args.size() ? args[i] : Variant(0);
}

// The procedure's view of a host shift state: its first eight flags.
Variant Shift(const std::vector<Variant>& args, size_t i) {
    return Variant(Arg(args, i).AsInteger() & 0xFF);
}

// Runs the procedure with `params`; true when it declares parameter i, so
// that its value may be written back.
struct Call {
    TsxCustomEvent* Event;
    std::vector<Variant> Params;
    void Run() { Event->CallHandler(Params); }
    // The index counts from zero: Declares(1) holds for a handler with (Sender, Key) but not for
    // one with (Sender) alone.
    bool Declares(size_t i) const { return static_cast<int>(i) < Event->Handler->ParamCount(); }
};

// A key-press procedure that leaves no text gives the character 0.
Variant FirstCharacter(const Variant& v) {
    std::string text = v.AsString();
    if (text.empty()) return Variant(std::string(1, '\0'));
    size_t len = 1;
    // The first byte of UTF-8 text tells the length of its character: 0xC3 starts two bytes, 0xE2
    // three and 0xF0 four, while anything below 0xC0 counts as one.
    auto lead = static_cast<unsigned char>(text[0]);
    if (lead >= 0xF0)
        len = 4;
    else if (lead >= 0xE0)
        len = 3;
    else if (lead >= 0xC0)
        len = 2;
    return Variant(text.substr(0, std::min(len, text.size())));
}

} // namespace

void TsxNotifyEvent::DoEvent(std::vector<Variant>& Args) {
    Call c{this, {Arg(Args, 0)}};
    c.Run();
}
int TsxNotifyEvent::ArgumentCount() const {
    return 1;
}

void TsxMouseEvent::DoEvent(std::vector<Variant>& Args) {
    Call c{this,
           {Arg(Args, 0), Variant(Arg(Args, 1).AsInteger()), Shift(Args, 2),
            Variant(Arg(Args, 3).AsInteger()), Variant(Arg(Args, 4).AsInteger())}};
    c.Run();
}
int TsxMouseEvent::ArgumentCount() const {
    return 5;
}

void TsxMouseMoveEvent::DoEvent(std::vector<Variant>& Args) {
    Call c{
        this,
        {Arg(Args, 0), Shift(Args, 1), Variant(Arg(Args, 2).AsInteger()), Variant(Arg(Args, 3).AsInteger())}};
    c.Run();
}
int TsxMouseMoveEvent::ArgumentCount() const {
    return 4;
}

void TsxKeyEvent::DoEvent(std::vector<Variant>& Args) {
    Call c{this, {Arg(Args, 0), Variant(Arg(Args, 1).AsInteger()), Shift(Args, 2)}};
    c.Run();
    if (c.Declares(1) && Args.size() > 1) Args[1] = Variant(c.Params[1].AsInteger());
}
int TsxKeyEvent::ArgumentCount() const {
    return 3;
}

void TsxKeyPressEvent::DoEvent(std::vector<Variant>& Args) {
    Call c{this, {Arg(Args, 0), FirstCharacter(Arg(Args, 1))}};
    c.Run();
    // Cut to one character again on the way back, since the procedure may store a longer text:
    // "abc" reaches the host as "a".
    if (c.Declares(1) && Args.size() > 1) Args[1] = FirstCharacter(c.Params[1]);
}
int TsxKeyPressEvent::ArgumentCount() const {
    return 2;
}

void TsxCloseEvent::DoEvent(std::vector<Variant>& Args) {
    Call c{this, {Arg(Args, 0), Variant(Arg(Args, 1).AsInteger())}};
    c.Run();
    if (c.Declares(1) && Args.size() > 1) Args[1] = Variant(c.Params[1].AsInteger());
}
int TsxCloseEvent::ArgumentCount() const {
    return 2;
}

void TsxCloseQueryEvent::DoEvent(std::vector<Variant>& Args) {
    Call c{this, {Arg(Args, 0), Variant(Arg(Args, 1).AsBoolean())}};
    c.Run();
    if (c.Declares(1) && Args.size() > 1) Args[1] = Variant(c.Params[1].AsBoolean());
}
int TsxCloseQueryEvent::ArgumentCount() const {
    return 2;
}

void TsxCanResizeEvent::DoEvent(std::vector<Variant>& Args) {
    Call c{this,
           {Arg(Args, 0), Variant(Arg(Args, 1).AsInteger()), Variant(Arg(Args, 2).AsInteger()),
            Variant(Arg(Args, 3).AsBoolean())}};
    c.Run();
    // Each value is decided by itself. A handler declaring only (Sender, NewWidth) changes the
    // width and leaves the host's height and Resize as they were.
    if (c.Declares(1) && Args.size() > 1) Args[1] = Variant(c.Params[1].AsInteger());
    if (c.Declares(2) && Args.size() > 2) Args[2] = Variant(c.Params[2].AsInteger());
    if (c.Declares(3) && Args.size() > 3) Args[3] = Variant(c.Params[3].AsBoolean());
}
int TsxCanResizeEvent::ArgumentCount() const {
    return 4;
}
