// The forms library module: registrations, the component factories and the
// one dispatcher that serves every member.
#include "script/sx_iformsrtti.h"
#include "script/detail/sx_hostobjects.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "framework/Reflection.h"
#include "gui/Application.h"
#include "gui/Controls.h"
#include "platform/Paths.h"
#include "script/sx_iclassesrtti.h"
#include "script/sx_ievents.h"
#include "script/sx_igraphicsrtti.h"
#include "script/sx_timelimit.h"

using framework::ClassInfo;
using framework::EventHandler;
using framework::PropertyKind;

using script_detail::As;

namespace {

// What the script's Free does with a window or control: it waits while an
// event of its window runs (see gui::FreeControl).
void DestroyObject(void* p) {
    // The pointer must have been made from a TObject*, because a cast from void* adjusts nothing.
    // The handles made below for fonts, string lists and the application object are therefore cast
    // to TObject* first.
    auto* o = static_cast<TObject*>(p);
    // The run-time type decides the route: a control of any kind goes to gui::FreeControl, while
    // an object that is no control, such as a data module, is deleted at once.
    if (auto* c = dynamic_cast<TControl*>(o))
        gui::FreeControl(c);
    else
        delete o;
}

// The largest window a script may size: a side of 32767 pixels (the most a
// display server takes) and, as a picture, 128 MB of pixels at 32 bits
// (8192 x 4096) in all, which is what painting it takes. A window of ten
// million pixels a side held its thread for minutes as it was painted.
constexpr int kMaxWindowSide = 32767;
// 33554432 pixels, which at 4 bytes each are the 128 MB named above. The 64-bit type keeps the
// quotient and the comparison in CheckWindowSide in 64 bits.
constexpr std::int64_t kMaxWindowPixels = std::int64_t(8192) * 4096;

// Raises EConvertError "Invalid property value Name="Value" (at most N)"
// for a side past the largest one beside the window's Other side.
void CheckWindowSide(const char* Name, std::int64_t Value, int Other) {
    // The limit for one side depends on the other: beside 1000 pixels the area would allow 33554,
    // so the side limit of 32767 holds; beside 2000 the area limit of 16777 is the smaller. An
    // Other of zero or less counts as 1, which avoids a division by zero and leaves 32767.
    const std::int64_t most = std::min<std::int64_t>(kMaxWindowSide, kMaxWindowPixels / std::max(1, Other));
    // This is an upper limit alone: zero and negative sides pass and reach the setter as they are.
    if (Value <= most) return;
    // Callers run the check before their setter, so a refused value leaves the window as it was.
    throw EConvertError(std::string("Invalid property value ") + Name + "=\"" + std::to_string(Value) +
                        "\" (at most " + std::to_string(most) + ")");
}

// Raises EConvertError "Invalid property value Name="Value" (-N to N)" for
// a window's position farther out than any display reaches: its far edge
// (the position and a side of at most 32767) must still be a coordinate.
constexpr int kMaxWindowPosition = 16777215;
// At the limit the far edge is 16777215 + 32767 = 16809982, which still fits an int with plenty of
// room. Both ends of the range are accepted.
void CheckWindowPosition(const char* Name, std::int64_t Value) {
    if (Value >= -kMaxWindowPosition && Value <= kMaxWindowPosition) return;
    throw EConvertError(std::string("Invalid property value ") + Name + "=\"" + std::to_string(Value) +
                        "\" (" + std::to_string(-kMaxWindowPosition) + " to " +
                        std::to_string(kMaxWindowPosition) + ")");
}

// The forms scripts show modally on this thread, innermost last.
thread_local std::vector<TForm*> tScriptModals;

// Gives the first argument of the event lists below. A sender that is null or is no TComponent
// fails the cast and reaches the script as 0.
Variant Sender(TObject* o) {
    if (auto* c = dynamic_cast<TComponent*>(o)) return sxComponentHandle(c);
    return Variant(0);
}

// ---- Events: the widget layer's typed events as argument lists ----------------

template <class T> framework::PropertyInfo NotifyEvent(const char* name, TNotifyEvent T::*member) {
    // The getter and setter slots stay null and the last slot connects the event. The closure
    // keeps the pointer to member, so one template serves each event of this signature in any
    // class T that As can recover from the pointer.
    return {name, PropertyKind::Event, "", nullptr, nullptr, [member](void* p, EventHandler h) {
                T* t = As<T>(p);
                // An empty handler clears the member itself. Wrapping it in the closure below
                // would leave the widget with an event that looks connected but has nothing to
                // call.
                if (!h) {
                    t->*member = nullptr;
                    return;
                }
                t->*member = [h](TObject* s) {
                    std::vector<Variant> args{Sender(s)};
                    h(args);
                };
            }};
}

// Shared by OnMouseDown and OnMouseUp. The button and the shift state travel as integers, in the
// order sender, button, shift, X, Y, and nothing is copied back because the widget passes them by
// value.
framework::PropertyInfo MouseEvent(const char* name, TMouseEvent TControl::*member) {
    return {name, PropertyKind::Event, "", nullptr, nullptr, [member](void* p, EventHandler h) {
                TControl* t = As<TControl>(p);
                if (!h) {
                    t->*member = nullptr;
                    return;
                }
                t->*member = [h](TObject* s, TMouseButton b, TShiftState shift, int x, int y) {
                    std::vector<Variant> args{Sender(s), Variant(static_cast<int>(b)),
                                              Variant(static_cast<int>(shift)), Variant(x), Variant(y)};
                    h(args);
                };
            }};
}

// A single member has this signature, so name and member are fixed here. With no button in the
// list, the shift state stands at index 1 and X at index 2, one place earlier than in MouseEvent.
framework::PropertyInfo MouseMoveEvent() {
    return {"OnMouseMove", PropertyKind::Event, "", nullptr, nullptr, [](void* p, EventHandler h) {
                TControl* t = As<TControl>(p);
                if (!h) {
                    t->OnMouseMove = nullptr;
                    return;
                }
                t->OnMouseMove = [h](TObject* s, TShiftState shift, int x, int y) {
                    std::vector<Variant> args{Sender(s), Variant(static_cast<int>(shift)), Variant(x),
                                              Variant(y)};
                    h(args);
                };
            }};
}

// A key-down procedure that sets the key 0 keeps the key from the control.
framework::PropertyInfo KeyEvent(const char* name, TKeyEvent TWinControl::*member) {
    return {name, PropertyKind::Event, "", nullptr, nullptr, [member](void* p, EventHandler h) {
                TWinControl* t = As<TWinControl>(p);
                if (!h) {
                    t->*member = nullptr;
                    return;
                }
                t->*member = [h](TObject* s, int& key, TShiftState shift) {
                    std::vector<Variant> args{Sender(s), Variant(key), Variant(static_cast<int>(shift))};
                    h(args);
                    // The handler works on the argument list, so a changed key must be copied back
                    // into the widget's reference. A script that leaves it alone returns the value
                    // that was put in.
                    key = args[1].AsInteger();
                };
            }};
}

framework::PropertyInfo CanResizeEvent() {
    return {"OnCanResize", PropertyKind::Event, "", nullptr, nullptr, [](void* p, EventHandler h) {
                TControl* t = As<TControl>(p);
                if (!h) {
                    t->OnCanResize = nullptr;
                    return;
                }
                // The last three arguments are in-out. They start with the widget's proposed
                // values, so a handler that assigns none of them accepts the size as proposed.
                t->OnCanResize = [h](TObject* s, int& width, int& height, bool& resize) {
                    std::vector<Variant> args{Sender(s), Variant(width), Variant(height), Variant(resize)};
                    h(args);
                    // The indexes follow the list above, where the sender takes 0. Without these
                    // copies the script's changes would end with the local list.
                    width = args[1].AsInteger();
                    height = args[2].AsInteger();
                    resize = args[3].AsBoolean();
                };
            }};
}

framework::PropertyInfo CloseQueryEvent() {
    return {"OnCloseQuery", PropertyKind::Event, "", nullptr, nullptr, [](void* p, EventHandler h) {
                TForm* t = As<TForm>(p);
                if (!h) {
                    t->OnCloseQuery = nullptr;
                    return;
                }
                t->OnCloseQuery = [h](TObject* s, bool& canClose) {
                    std::vector<Variant> args{Sender(s), Variant(canClose)};
                    h(args);
                    // The widget's own default was put into the list, so a handler that assigns
                    // nothing keeps it.
                    canClose = args[1].AsBoolean();
                };
            }};
}

// A key-press procedure that sets the character 0 discards the key.
framework::PropertyInfo KeyPressEvent() {
    return {"OnKeyPress", PropertyKind::Event, "", nullptr, nullptr, [](void* p, EventHandler h) {
                TWinControl* t = As<TWinControl>(p);
                if (!h) {
                    t->OnKeyPress = nullptr;
                    return;
                }
                // The key is a string here, not a code as in KeyEvent, so a character of several
                // bytes can pass through whole.
                t->OnKeyPress = [h](TObject* s, std::string& key) {
                    std::vector<Variant> args{Sender(s), Variant(key)};
                    h(args);
                    key = args[1].AsString();
                    // A character 0 comes back as a string of one zero byte, which is not empty,
                    // so it is turned into the empty string. The comparison needs the length given
                    // explicitly: a string built from the literal "\0" would have length 0 and
                    // would never match that byte.
                    if (key == std::string(1, '\0')) key.clear();
                };
            }};
}

framework::PropertyInfo CloseEvent() {
    return {"OnClose", PropertyKind::Event, "", nullptr, nullptr, [](void* p, EventHandler h) {
                TForm* t = As<TForm>(p);
                if (!h) {
                    t->OnClose = nullptr;
                    return;
                }
                t->OnClose = [h](TObject* s, TCloseAction& action) {
                    std::vector<Variant> args{Sender(s), Variant(static_cast<int>(action))};
                    h(args);
                    int a = args[1].AsInteger();
                    // The script can leave any integer, and one outside the enumeration must not
                    // be cast to it. Values from caNone to caMinimize are taken as they are; 99 or
                    // -1, for example, becomes caHide.
                    action = a >= caNone && a <= caMinimize ? static_cast<TCloseAction>(a) : caHide;
                };
            }};
}

// ---- Classes ------------------------------------------------------------------

framework::PropertyInfo IntProp(const char* name, int (*get)(TControl*), void (*set)(TControl*, int)) {
    // The accessors are plain function pointers, which the captureless lambdas in ControlClass
    // convert to. Both closures recover the TControl first, so this helper fits properties that
    // TControl itself declares; a setter that throws does so before anything is assigned.
    return {name,
            PropertyKind::Integer,
            "",
            [get](void* p) { return Variant(get(As<TControl>(p))); },
            [set](void* p, const Variant& v) { set(As<TControl>(p), v.AsInteger()); },
            nullptr};
}

// Booleans are published as an enumeration of the type "Boolean" and travel as 0 or 1. On writing,
// any integer other than 0 counts as true, so -1 sets the property too.
framework::PropertyInfo BoolProp(const char* name, bool (*get)(TControl*), void (*set)(TControl*, bool)) {
    return {name,
            PropertyKind::Enumeration,
            "Boolean",
            [get](void* p) { return Variant(get(As<TControl>(p)) ? 1 : 0); },
            [set](void* p, const Variant& v) { set(As<TControl>(p), v.AsInteger() != 0); },
            nullptr};
}

// The static is built on the first call and its address serves as the identity of the class: the
// dispatchers below compare it with ==. Properties are added to a local object inside the lambda,
// so no caller can get the description half filled. The class functions that follow use the same
// pattern.
const ClassInfo& ControlClass() {
    static ClassInfo c = [] {
        ClassInfo info("TControl", sxTComponentClass(), nullptr, DestroyObject);
        info.AddProperty(
            {"Caption", PropertyKind::String, "", [](void* p) { return Variant(As<TControl>(p)->Caption()); },
             [](void* p, const Variant& v) { As<TControl>(p)->SetCaption(v.AsString()); }, nullptr});
        info.AddProperty(IntProp(
            "Color", [](TControl* c) { return static_cast<int>(c->Color()); },
            [](TControl* c, int v) { c->SetColor(v); }));
        info.AddProperty(BoolProp(
            "Enabled", [](TControl* c) { return c->Enabled(); },
            [](TControl* c, bool v) { c->SetEnabled(v); }));
        // The handle refers to the control's own font, not to a copy, so what a script changes
        // through it changes the control. There is no setter: the font object itself cannot be
        // replaced here.
        info.AddProperty({"Font", PropertyKind::Class, "TFont",
                          [](void* p) {
                              return Variant(sxObjectToHandle(static_cast<TObject*>(&As<TControl>(p)->Font()),
                                                              sxTFontClass()));
                          },
                          nullptr, nullptr});
        // The check takes the width of the moment, so the order of two assignments matters. From
        // 8192 x 4096 to 4096 x 8192, Height := 8192 is refused first, since the limit beside 8192
        // is 4096; setting Width to 4096 before it lets both through.
        info.AddProperty(IntProp(
            "Height", [](TControl* c) { return c->Height(); },
            [](TControl* c, int v) {
                CheckWindowSide("Height", v, c->Width());
                c->SetHeight(v);
            }));
        info.AddProperty(
            {"Hint", PropertyKind::String, "", [](void* p) { return Variant(As<TControl>(p)->Hint()); },
             [](void* p, const Variant& v) { As<TControl>(p)->SetHint(v.AsString()); }, nullptr});
        // There is no separate setter for the position in use here: the bounds are set whole, with
        // the other three values read back from the control so that they stay.
        info.AddProperty(IntProp(
            "Left", [](TControl* c) { return c->Left(); },
            [](TControl* c, int v) {
                CheckWindowPosition("Left", v);
                c->SetBounds(v, c->Top(), c->Width(), c->Height());
            }));
        info.AddProperty(
            {"Name", PropertyKind::String, "", [](void* p) { return Variant(As<TControl>(p)->Name()); },
             [](void* p, const Variant& v) { As<TControl>(p)->SetName(v.AsString()); }, nullptr});
        info.AddProperty(IntProp(
            "Top", [](TControl* c) { return c->Top(); },
            [](TControl* c, int v) {
                CheckWindowPosition("Top", v);
                c->SetBounds(c->Left(), v, c->Width(), c->Height());
            }));
        info.AddProperty(BoolProp(
            "Visible", [](TControl* c) { return c->Visible(); },
            [](TControl* c, bool v) { c->SetVisible(v); }));
        // Mirror of Height: the current height gives the limit for the new width.
        info.AddProperty(IntProp(
            "Width", [](TControl* c) { return c->Width(); },
            [](TControl* c, int v) {
                CheckWindowSide("Width", v, c->Height());
                c->SetWidth(v);
            }));
        // These entries connect handlers to the widget members. The constructor of TsxFormsRTTI
        // names the events again for scripts, and there it adds OnEnter and OnExit to TWinControl,
        // although the members belong to TControl.
        info.AddProperty(NotifyEvent<TControl>("OnClick", &TControl::OnClick));
        info.AddProperty(NotifyEvent<TControl>("OnDblClick", &TControl::OnDblClick));
        info.AddProperty(NotifyEvent<TControl>("OnEnter", &TControl::OnEnter));
        info.AddProperty(NotifyEvent<TControl>("OnExit", &TControl::OnExit));
        info.AddProperty(MouseEvent("OnMouseDown", &TControl::OnMouseDown));
        info.AddProperty(MouseEvent("OnMouseUp", &TControl::OnMouseUp));
        info.AddProperty(MouseMoveEvent());
        info.AddProperty(CanResizeEvent());
        info.AddProperty(NotifyEvent<TControl>("OnResize", &TControl::OnResize));
        return info;
    }();
    return c;
}

// Taking the address of ControlClass() builds the base description first, whatever the order in
// which the class functions are called. The derived classes below depend on this in the same way.
const ClassInfo& WinControlClass() {
    static ClassInfo c = [] {
        ClassInfo info("TWinControl", &ControlClass(), nullptr, DestroyObject);
        info.AddProperty(KeyEvent("OnKeyDown", &TWinControl::OnKeyDown));
        info.AddProperty(KeyEvent("OnKeyUp", &TWinControl::OnKeyUp));
        info.AddProperty(KeyPressEvent());
        return info;
    }();
    return c;
}

// The counterpart of BoolProp for properties of derived classes: the accessors get the raw pointer
// and do their own As cast, for example to TMemo or TListBox.
framework::PropertyInfo BooleanProp(const char* name, std::function<bool(void*)> get,
                                    std::function<void(void*, bool)> set) {
    return {name,
            PropertyKind::Enumeration,
            "Boolean",
            [get](void* p) { return Variant(get(p) ? 1 : 0); },
            [set](void* p, const Variant& v) { set(p, v.AsInteger() != 0); },
            nullptr};
}
// A class with no properties of its own needs no builder lambda. It still gets a separate object,
// because its address must differ from that of its base for registration and dispatch.
const ClassInfo& CustomControlClass() {
    static const ClassInfo c("TCustomControl", &WinControlClass(), nullptr, DestroyObject);
    return c;
}
const ClassInfo& GraphicControlClass() {
    static const ClassInfo c("TGraphicControl", &ControlClass(), nullptr, DestroyObject);
    return c;
}
const ClassInfo& GroupBoxClass() {
    static const ClassInfo c("TGroupBox", &WinControlClass(), nullptr, DestroyObject);
    return c;
}
const ClassInfo& LabelClass() {
    static const ClassInfo c("TLabel", &ControlClass(), nullptr, DestroyObject);
    return c;
}
const ClassInfo& EditClass() {
    static ClassInfo c = [] {
        ClassInfo info("TEdit", &WinControlClass(), nullptr, DestroyObject);
        info.AddProperty({"ReadOnly", PropertyKind::Enumeration, "Boolean",
                          [](void* p) { return Variant(As<TEdit>(p)->ReadOnly() ? 1 : 0); },
                          [](void* p, const Variant& v) { As<TEdit>(p)->SetReadOnly(v.AsInteger() != 0); },
                          nullptr});
        info.AddProperty({"Text", PropertyKind::String, "",
                          [](void* p) { return Variant(As<TEdit>(p)->Text()); },
                          [](void* p, const Variant& v) { As<TEdit>(p)->SetText(v.AsString()); }, nullptr});
        info.AddProperty(NotifyEvent<TEdit>("OnChange", &TEdit::OnChange));
        return info;
    }();
    return c;
}
const ClassInfo& MemoClass() {
    static ClassInfo c = [] {
        ClassInfo info("TMemo", &WinControlClass(), nullptr, DestroyObject);
        info.AddProperty(BooleanProp(
            "ReadOnly", [](void* p) { return As<TMemo>(p)->ReadOnly(); },
            [](void* p, bool v) { As<TMemo>(p)->SetReadOnly(v); }));
        info.AddProperty({"Text", PropertyKind::String, "",
                          [](void* p) { return Variant(As<TMemo>(p)->Text()); },
                          [](void* p, const Variant& v) { As<TMemo>(p)->SetText(v.AsString()); }, nullptr});
        // Hands out the memo's own list of lines, so edits through the handle act on the memo.
        // Without a setter a script cannot assign another list; it has to change this one.
        info.AddProperty({"Lines", PropertyKind::Class, "TStrings",
                          [](void* p) {
                              return Variant(sxObjectToHandle(static_cast<TObject*>(&As<TMemo>(p)->Lines()),
                                                              sxTStringsClass()));
                          },
                          nullptr, nullptr});
        info.AddProperty(BooleanProp(
            "WordWrap", [](void* p) { return As<TMemo>(p)->WordWrap(); },
            [](void* p, bool v) { As<TMemo>(p)->SetWordWrap(v); }));
        info.AddProperty(NotifyEvent<TMemo>("OnChange", &TMemo::OnChange));
        return info;
    }();
    return c;
}
// The accessors cast to TComboBox although the description is of the custom class. An instance
// described by it must therefore really be a TComboBox, which holds because the factory for
// TCustomComboBox refuses to create anything.
const ClassInfo& CustomComboBoxClass() {
    static ClassInfo c = [] {
        ClassInfo info("TCustomComboBox", &WinControlClass(), nullptr, DestroyObject);
        info.AddProperty(
            {"Text", PropertyKind::String, "", [](void* p) { return Variant(As<TComboBox>(p)->Text()); },
             [](void* p, const Variant& v) { As<TComboBox>(p)->SetText(v.AsString()); }, nullptr});
        info.AddProperty({"Items", PropertyKind::Class, "TStrings",
                          [](void* p) {
                              return Variant(
                                  sxObjectToHandle(static_cast<TObject*>(&As<TComboBox>(p)->ItemStrings()),
                                                   sxTStringsClass()));
                          },
                          nullptr, nullptr});
        info.AddProperty(NotifyEvent<TComboBox>("OnChange", &TComboBox::OnChange));
        info.AddProperty(NotifyEvent<TComboBox>("OnDropDown", &TComboBox::OnDropDown));
        info.AddProperty(NotifyEvent<TComboBox>("OnCloseUp", &TComboBox::OnCloseUp));
        return info;
    }();
    return c;
}
const ClassInfo& ComboBoxClass() {
    static const ClassInfo c("TComboBox", &CustomComboBoxClass(), nullptr, DestroyObject);
    return c;
}
const ClassInfo& ButtonClass() {
    static ClassInfo c = [] {
        ClassInfo info("TButton", &WinControlClass(), nullptr, DestroyObject);
        info.AddProperty({"ModalResult", PropertyKind::Integer, "",
                          [](void* p) { return Variant(As<TButton>(p)->ModalResult()); },
                          [](void* p, const Variant& v) { As<TButton>(p)->SetModalResult(v.AsInteger()); },
                          nullptr});
        return info;
    }();
    return c;
}
const ClassInfo& CheckBoxClass() {
    static ClassInfo c = [] {
        ClassInfo info("TCheckBox", &WinControlClass(), nullptr, DestroyObject);
        info.AddProperty({"Checked", PropertyKind::Enumeration, "Boolean",
                          [](void* p) { return Variant(As<TCheckBox>(p)->Checked() ? 1 : 0); },
                          [](void* p, const Variant& v) { As<TCheckBox>(p)->SetChecked(v.AsInteger() != 0); },
                          nullptr});
        info.AddProperty(NotifyEvent<TCheckBox>("OnChange", &TCheckBox::OnChange));
        return info;
    }();
    return c;
}
const ClassInfo& RadioButtonClass() {
    static ClassInfo c = [] {
        ClassInfo info("TRadioButton", &WinControlClass(), nullptr, DestroyObject);
        info.AddProperty(BooleanProp(
            "Checked", [](void* p) { return As<TRadioButton>(p)->Checked(); },
            [](void* p, bool v) { As<TRadioButton>(p)->SetChecked(v); }));
        return info;
    }();
    return c;
}
// No properties are published here. ItemIndex, SelCount and Selected are served by the dispatch
// functions below, which test for this class and cast the instance to TListBox.
const ClassInfo& CustomListBoxClass() {
    static const ClassInfo c("TCustomListBox", &WinControlClass(), nullptr, DestroyObject);
    return c;
}
const ClassInfo& ListBoxClass() {
    static ClassInfo c = [] {
        ClassInfo info("TListBox", &CustomListBoxClass(), nullptr, DestroyObject);
        info.AddProperty({"Items", PropertyKind::Class, "TStrings",
                          [](void* p) {
                              return Variant(sxObjectToHandle(
                                  static_cast<TObject*>(&As<TListBox>(p)->Items()), sxTStringsClass()));
                          },
                          nullptr, nullptr});
        info.AddProperty(BooleanProp(
            "MultiSelect", [](void* p) { return As<TListBox>(p)->MultiSelect(); },
            [](void* p, bool v) { As<TListBox>(p)->SetMultiSelect(v); }));
        info.AddProperty(NotifyEvent<TListBox>("OnChange", &TListBox::OnChange));
        return info;
    }();
    return c;
}
const ClassInfo& ControlScrollBarClass() {
    static const ClassInfo c("TControlScrollBar", sxTPersistentClass(), nullptr, DestroyObject);
    return c;
}
const ClassInfo& ScrollingWinControlClass() {
    static const ClassInfo c("TScrollingWinControl", &WinControlClass(), nullptr, DestroyObject);
    return c;
}
const ClassInfo& ScrollBoxClass() {
    static const ClassInfo c("TScrollBox", &ScrollingWinControlClass(), nullptr, DestroyObject);
    return c;
}
// As with the combo box, the accessors cast to the concrete class, here TForm. The factory
// registered for TCustomForm creates a TForm too, so the cast holds for objects made through it.
const ClassInfo& CustomFormClass() {
    static ClassInfo c = [] {
        ClassInfo info("TCustomForm", &ScrollingWinControlClass(), nullptr, DestroyObject);
        info.AddProperty({"ClientHeight", PropertyKind::Integer, "",
                          [](void* p) { return Variant(As<TForm>(p)->ClientHeight()); },
                          [](void* p, const Variant& v) {
                              // SetClientSize takes both sides at once, so the present client
                              // width is passed back unchanged. The limit is worked out from the
                              // client area, without the frame of the window.
                              TForm* f = As<TForm>(p);
                              CheckWindowSide("ClientHeight", v.AsInteger(), f->ClientWidth());
                              f->SetClientSize(f->ClientWidth(), v.AsInteger());
                          },
                          nullptr});
        info.AddProperty({"ClientWidth", PropertyKind::Integer, "",
                          [](void* p) { return Variant(As<TForm>(p)->ClientWidth()); },
                          [](void* p, const Variant& v) {
                              TForm* f = As<TForm>(p);
                              CheckWindowSide("ClientWidth", v.AsInteger(), f->ClientHeight());
                              f->SetClientSize(v.AsInteger(), f->ClientHeight());
                          },
                          nullptr});
        info.AddProperty(NotifyEvent<TForm>("OnCreate", &TForm::OnCreate));
        info.AddProperty(NotifyEvent<TForm>("OnHide", &TForm::OnHide));
        info.AddProperty(NotifyEvent<TForm>("OnShow", &TForm::OnShow));
        info.AddProperty(CloseEvent());
        info.AddProperty(CloseQueryEvent());
        info.AddProperty(NotifyEvent<TForm>("OnActivate", &TForm::OnActivate));
        info.AddProperty(NotifyEvent<TForm>("OnDeactivate", &TForm::OnDeactivate));
        info.AddProperty(NotifyEvent<TForm>("OnDestroy", &TForm::OnDestroy));
        info.AddProperty(NotifyEvent<TForm>("OnPaint", &TForm::OnPaint));
        return info;
    }();
    return c;
}
const ClassInfo& FormClass() {
    static const ClassInfo c("TForm", &CustomFormClass(), nullptr, DestroyObject);
    return c;
}
// Based on TComponent and not on TControl: its factory makes a plain TComponent, and DestroyObject
// deletes it directly instead of going through gui::FreeControl.
const ClassInfo& DataModuleClass() {
    static const ClassInfo c("TDataModule", sxTComponentClass(), nullptr, DestroyObject);
    return c;
}
const ClassInfo& ApplicationClass() {
    static const ClassInfo c("TApplication", sxTComponentClass(), nullptr, DestroyObject);
    return c;
}

// The object scripts know as Application: the process's windowed
// application, which lives as long as the process.
TComponent& ApplicationObject() {
    // A plain component without an owner, created on first use and not deleted by anything here.
    // It serves as an identity for scripts: CallMethod and GetProp act on the process for this
    // class and do not use the instance.
    static TComponent* app = new TComponent(nullptr);
    return *app;
}

// The closure keeps the pointer and not the text, so the name must outlive the registration; the
// callers pass string literals. The return type is spelled out because a body that only throws
// would otherwise give a lambda returning void.
TsxComponentFactory Abstract(const char* name) {
    return [name](TComponent*) -> TComponent* {
        throw Exception(std::string("Cannot create an object of the abstract class ") + name);
    };
}

template <class T> TsxComponentFactory Factory() {
    // The new object gets its owner through the constructor, so ownership follows the component
    // rules: the owner, if there is one, frees it.
    return [](TComponent* owner) -> TComponent* { return new T(owner); };
}

void RegisterAll() {
    // The classes and factories are registered for the whole process, while a forms module is
    // created for each script. Modules created on several threads at once wait here until the
    // first has finished, so none goes on with a partly filled registry. Should the registration
    // throw, the next call tries again.
    static std::once_flag once;
    std::call_once(once, [] {
        // The list names each class description of this module, bases before the classes derived
        // from them. A new class function has to be entered here as well as in the constructor of
        // TsxFormsRTTI.
        for (const ClassInfo* c : {&ControlClass(),
                                   &WinControlClass(),
                                   &CustomControlClass(),
                                   &GraphicControlClass(),
                                   &GroupBoxClass(),
                                   &LabelClass(),
                                   &EditClass(),
                                   &MemoClass(),
                                   &CustomComboBoxClass(),
                                   &ComboBoxClass(),
                                   &ButtonClass(),
                                   &CheckBoxClass(),
                                   &RadioButtonClass(),
                                   &CustomListBoxClass(),
                                   &ListBoxClass(),
                                   &ControlScrollBarClass(),
                                   &ScrollingWinControlClass(),
                                   &ScrollBoxClass(),
                                   &CustomFormClass(),
                                   &FormClass(),
                                   &DataModuleClass(),
                                   &ApplicationClass()})
            framework::RegisterClass(c);
        // These classes exist for inheritance and member lookup; creating one raises an exception
        // that names it. Registering a refusing factory gives the script that clear message.
        sxRegisterComponentFactory(&ControlClass(), Abstract("TControl"));
        sxRegisterComponentFactory(&WinControlClass(), Abstract("TWinControl"));
        sxRegisterComponentFactory(&CustomControlClass(), Abstract("TCustomControl"));
        sxRegisterComponentFactory(&GraphicControlClass(), Abstract("TGraphicControl"));
        sxRegisterComponentFactory(&CustomComboBoxClass(), Abstract("TCustomComboBox"));
        sxRegisterComponentFactory(&ScrollingWinControlClass(), Abstract("TScrollingWinControl"));
        sxRegisterComponentFactory(&CustomListBoxClass(), Abstract("TCustomListBox"));
        sxRegisterComponentFactory(&GroupBoxClass(), Factory<TGroupBox>());
        sxRegisterComponentFactory(&LabelClass(), Factory<TLabel>());
        sxRegisterComponentFactory(&EditClass(), Factory<TEdit>());
        sxRegisterComponentFactory(&ComboBoxClass(), Factory<TComboBox>());
        sxRegisterComponentFactory(&ButtonClass(), Factory<TButton>());
        sxRegisterComponentFactory(&CheckBoxClass(), Factory<TCheckBox>());
        sxRegisterComponentFactory(&CustomFormClass(), Factory<TForm>());
        sxRegisterComponentFactory(&MemoClass(), Factory<TMemo>());
        sxRegisterComponentFactory(&RadioButtonClass(), Factory<TRadioButton>());
        sxRegisterComponentFactory(&ListBoxClass(), Factory<TListBox>());
        sxRegisterComponentFactory(&ScrollBoxClass(), Factory<TScrollBox>());
        // Scripts use the one object added under the name Application, so creating a second is
        // refused.
        sxRegisterComponentFactory(&ApplicationClass(), [](TComponent*) -> TComponent* {
            throw Exception("There is one application object: use Application");
        });
        sxRegisterComponentFactory(&DataModuleClass(), Factory<TComponent>());
    });
}

// ---- Dispatch -------------------------------------------------------------------

TWinControl* ParentArg(const Variant& v) {
    // A null object gives a null parent, which SetProp passes on to SetParent. The test keeps As
    // away from the null pointer. Anything else must fit TWinControl, because only such a control
    // can hold others.
    TObject* p = sxObjectArg(v, &WinControlClass());
    return p ? As<TWinControl>(p) : nullptr;
}

// Forgets the canvas handles of forms handed to scripts once their form is
// destroyed, whoever destroys it.
class CanvasWatcher : public TComponent {
public:
    CanvasWatcher() : TComponent(nullptr) {}
    void Watch(TForm* f) {
        // The second part of the result is true just when the form was not in the map yet, so
        // reading Canvas many times asks for one notification. The canvas address is stored now
        // because it cannot be asked for once the form is being destroyed.
        if (FCanvases.emplace(f, &f->Canvas()).second) FreeNotification(f);
    }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override {
        TComponent::Notification(AComponent, Operation);
        // The component may already be partly destroyed, so it serves as a key and is not used as
        // an object. The map holds TComponent pointers for this reason: no cast back to TForm is
        // needed.
        auto it = FCanvases.find(AComponent);
        if (Operation != opRemove || it == FCanvases.end()) return;
        // The canvas is gone with its form: only its address is used.
        sxForgetRasterCanvas(it->second);
        // The entry has to go, since a later form may be created at the same address. Watch would
        // then find the old entry, ask for no notification and keep the old canvas address.
        FCanvases.erase(it);
    }

private:
    std::map<TComponent*, TCanvas*> FCanvases;
};

Variant FormCanvas(TForm* f) {
    // The watcher is not deleted, so forms destroyed late, while the process ends, can still
    // notify it.
    static CanvasWatcher* watcher = new CanvasWatcher(); // lives as long as the process
    TCanvas& canvas = f->Canvas();
    // Watching starts before the handle is given out, so a canvas handle made here already has the
    // clean-up arranged for its form.
    watcher->Watch(f);
    return sxRasterCanvasHandle(&canvas, f->Surface());
}

// Members are found by the class description and then by their name in capitals. The class is
// compared for identity, with no search through its bases, so cls must be the class that declares
// the member: for SetBounds on a button it has to be TControl. A name that matches nothing does
// nothing and returns 0.
Variant CallMethod(void* instance, TsxClassRef cls, const std::string& m, TsxMethodHelper* c) {
    auto i = [c](int n) { return c->GetVParam(n).AsInteger(); };
    if (cls == &ControlClass()) {
        TControl* ctl = As<TControl>(instance);
        if (m == "HIDE")
            ctl->SetVisible(false);
        else if (m == "SHOW")
            ctl->SetVisible(true);
        else if (m == "SETBOUNDS") {
            // All four values are checked before the control is touched, so a refused call neither
            // moves nor resizes it.
            CheckWindowPosition("Left", i(0));
            CheckWindowPosition("Top", i(1));
            // The height is capped for this check so that an excessive height is not blamed on the
            // width. With 800 x 100000, the capped height gives a width limit of 33554432 / 32767
            // = 1024 and 800 passes; the next check then reports Height. With 100000 taken as it
            // is, the limit would be 335 and the message would name Width.
            CheckWindowSide("Width", i(2), std::min(i(3), kMaxWindowSide));
            CheckWindowSide("Height", i(3), i(2));
            ctl->SetBounds(i(0), i(1), i(2), i(3));
        }
    } else if (cls == &WinControlClass()) {
        TWinControl* ctl = As<TWinControl>(instance);
        if (m == "SETFOCUS") {
            // Refused with an exception the script can see. Showing is asked and not Visible, as a
            // visible control inside a hidden parent cannot take the focus either.
            if (!ctl->Showing() || !ctl->Enabled())
                throw Exception("Cannot focus a disabled or invisible window");
            ctl->SetFocus();
        } else if (m == "INVALIDATE")
            ctl->Repaint();
    } else if (cls == &CustomListBoxClass()) {
        // The indexed property Selected arrives as two method names. For reading, parameter 0 is
        // the index; for writing, the new value follows as parameter 1.
        TListBox* l = As<TListBox>(instance);
        if (m == "SELECTED.GET")
            return Variant(l->Selected(i(0)));
        else if (m == "SELECTED.SET")
            l->SetSelected(i(0), c->GetVParam(1).AsBoolean());
    } else if (cls == &CustomFormClass()) {
        TForm* f = As<TForm>(instance);
        if (m == "CLOSE")
            f->Close();
        else if (m == "HIDE")
            f->Hide();
        else if (m == "SHOW")
            f->Show();
        else if (m == "SHOWMODAL") {
            // A local declared before the list entry, so it lives until ShowModal has returned or
            // thrown and is destroyed after the entry has been removed.
            TsxUserWait answering;
            tScriptModals.push_back(f);
            // The destructor removes the entry also when an exception leaves ShowModal. Modal
            // forms nest, and an inner call ends before the outer one goes on, so the last entry
            // is the form of this very call.
            struct Done {
                ~Done() { tScriptModals.pop_back(); }
            } done;
            return Variant(f->ShowModal());
        }
    } else if (cls == &ApplicationClass()) {
        if (m == "MINIMIZE")
            gui::MinimizeApplication();
        else if (m == "RESTORE")
            gui::RestoreApplication();
        else if (m == "PROCESSMESSAGES")
            gui::ProcessGuiEvents();
    }
    return Variant(0);
}

// Serves the properties that the constructor registers with these functions; the others go through
// the accessors in the class descriptions. Class and name are matched as in CallMethod, and an
// unknown pair reads as 0.
Variant GetProp(void* instance, TsxClassRef cls, const std::string& p) {
    if (cls == &ControlClass()) {
        if (p == "PARENT") return sxComponentHandle(As<TControl>(instance)->Parent());
    } else if (cls == &CustomComboBoxClass()) {
        if (p == "ITEMINDEX") return Variant(As<TComboBox>(instance)->ItemIndex());
        if (p == "DROPPEDDOWN") return Variant(As<TComboBox>(instance)->DroppedDown());
    } else if (cls == &CustomListBoxClass()) {
        if (p == "ITEMINDEX") return Variant(As<TListBox>(instance)->ItemIndex());
        if (p == "SELCOUNT") return Variant(As<TListBox>(instance)->SelCount());
    } else if (cls == &CustomFormClass()) {
        if (p == "MODALRESULT") return Variant(As<TForm>(instance)->ModalResult());
        // The canvas goes through FormCanvas and not through a bare handle, since its lifetime is
        // tied to the form.
        if (p == "CANVAS") return FormCanvas(As<TForm>(instance));
    } else if (cls == &ApplicationClass()) {
        if (p == "EXENAME") return Variant(platform::ExecutablePath());
    }
    return Variant(0);
}

// The writing side of GetProp. SelCount, Canvas and ExeName have no branch here, matching their
// registration without a setter, and a pair that is not matched is ignored.
void SetProp(void* instance, TsxClassRef cls, const std::string& p, const Variant& v) {
    if (cls == &ControlClass()) {
        if (p == "PARENT") As<TControl>(instance)->SetParent(ParentArg(v));
    } else if (cls == &CustomComboBoxClass()) {
        if (p == "ITEMINDEX")
            As<TComboBox>(instance)->SetItemIndex(v.AsInteger());
        else if (p == "DROPPEDDOWN")
            As<TComboBox>(instance)->SetDroppedDown(v.AsBoolean());
    } else if (cls == &CustomListBoxClass()) {
        if (p == "ITEMINDEX") As<TListBox>(instance)->SetItemIndex(v.AsInteger());
    } else if (cls == &CustomFormClass()) {
        // Written from outside a button handler, this is also how a script can end its own modal
        // form with a chosen result.
        if (p == "MODALRESULT") As<TForm>(instance)->SetModalResult(v.AsInteger());
    }
}

struct NamedValue {
    const char* Name;
    int Value;
};

const NamedValue kModalResults[] = {{"mrNone", 0},  {"mrOk", 1},       {"mrCancel", 2},   {"mrAbort", 3},
                                    {"mrRetry", 4}, {"mrIgnore", 5},   {"mrYes", 6},      {"mrNo", 7},
                                    {"mrAll", 12},  {"mrNoToAll", 13}, {"mrYesToAll", 14}};

// crSize and crSizeAll share the value -22, so a value cannot always be turned back into a single
// name.
const NamedValue kCursors[] = {
    {"crDefault", 0},   {"crNone", -1},       {"crArrow", -2},    {"crCross", -3},    {"crIBeam", -4},
    {"crSize", -22},    {"crSizeNESW", -6},   {"crSizeNS", -7},   {"crSizeNWSE", -8}, {"crSizeWE", -9},
    {"crUpArrow", -10}, {"crHourGlass", -11}, {"crDrag", -12},    {"crNoDrop", -13},  {"crHSplit", -14},
    {"crVSplit", -15},  {"crMultiDrag", -16}, {"crSQLWait", -17}, {"crNo", -18},      {"crAppStart", -19},
    {"crHelp", -20},    {"crHandPoint", -21}, {"crSizeAll", -22}};

const NamedValue kBorderStyles[] = {{"bsNone", 0},   {"bsSingle", 1},     {"bsSizeable", 2},
                                    {"bsDialog", 3}, {"bsToolWindow", 4}, {"bsSizeToolWin", 5}};

// The numeric keypad and the function keys are left out of this table because their codes run in
// sequence; the constructor adds them in loops.
const NamedValue kKeys[] = {
    {"VK_RBUTTON", 2},  {"VK_CANCEL", 3},      {"VK_MBUTTON", 4},    {"VK_BACK", 8},
    {"VK_TAB", 9},      {"VK_RETURN", 13},     {"VK_SHIFT", 16},     {"VK_CONTROL", 17},
    {"VK_MENU", 18},    {"VK_PAUSE", 19},      {"VK_CAPITAL", 20},   {"VK_ESCAPE", 27},
    {"VK_SPACE", 32},   {"VK_PRIOR", 33},      {"VK_NEXT", 34},      {"VK_END", 35},
    {"VK_HOME", 36},    {"VK_LEFT", 37},       {"VK_UP", 38},        {"VK_RIGHT", 39},
    {"VK_DOWN", 40},    {"VK_INSERT", 45},     {"VK_DELETE", 46},    {"VK_HELP", 47},
    {"VK_LWIN", 91},    {"VK_RWIN", 92},       {"VK_APPS", 93},      {"VK_MULTIPLY", 106},
    {"VK_ADD", 107},    {"VK_SEPARATOR", 108}, {"VK_SUBTRACT", 109}, {"VK_DECIMAL", 110},
    {"VK_DIVIDE", 111}, {"VK_NUMLOCK", 144},   {"VK_SCROLL", 145}};

} // namespace

TsxFormsRTTI::TsxFormsRTTI(TsxScript* AScript) : TsxRTTIModule(AScript) {
    // Comes first because the classes added below point to these descriptions, and their factories
    // should be in place before a script can create anything.
    RegisterAll();
    TsxScript* s = AScript;
    // The named values become untyped Integer constants, so scripts can mix them freely with
    // numbers, as in a key code compared with VK_RETURN.
    auto add = [s](const NamedValue& k) { s->AddConst(k.Name, "Integer", Variant(k.Value)); };
    for (const auto& k : kModalResults)
        add(k);
    for (const auto& k : kCursors)
        add(k);
    for (const auto& k : kBorderStyles)
        add(k);
    for (const auto& k : kKeys)
        add(k);
    // Inserted in the order of their codes, after VK_APPS and before VK_MULTIPLY.
    for (int n = 0; n <= 9; ++n)
        s->AddConst("VK_NUMPAD" + std::to_string(n), "Integer", Variant(96 + n));
    // VK_F1 is 111 + 1 = 112 and VK_F12 is 123. The keypad digits before it run from 96 to 105,
    // just below VK_MULTIPLY at 106.
    for (int n = 1; n <= 12; ++n)
        s->AddConst("VK_F" + std::to_string(n), "Integer", Variant(111 + n));
    for (const auto& k : kCursors) // the cursors once more, as the framework lists them twice
        add(k);
    // These names are declared as integer types, not as enumerations, so a variable of type
    // TAlignment takes the three integer constants that follow.
    for (const char* t : {"TFormBorderStyle", "TBorderStyle", "TAlignment", "TLeftRight"})
        s->AddType(t, fvtInt);
    s->AddConst("taLeftJustify", "Integer", Variant(0));
    s->AddConst("taRightJustify", "Integer", Variant(1));
    s->AddConst("taCenter", "Integer", Variant(2));
    s->AddEnumSet("TShiftState", "ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble");
    s->AddEnum("TAlign", "alNone, alTop, alBottom, alLeft, alRight, alClient");
    // MouseEvent passes the button as the integer of the widget layer's enumeration, so the order
    // of these names must agree with it. The same goes for TShiftState above and for TCloseAction,
    // which CloseEvent also reads back.
    s->AddEnum("TMouseButton", "mbLeft, mbRight, mbMiddle");
    s->AddEnumSet("TAnchors", "akLeft, akTop, akRight, akBottom");
    s->AddEnum("TBevelCut", "bvNone, bvLowered, bvRaised, bvSpace");
    s->AddEnum("TTextLayout", "tlTop, tlCenter, tlBottom");
    s->AddEnum("TEditCharCase", "ecNormal, ecUpperCase, ecLowerCase");
    s->AddEnum("TScrollStyle", "ssNone, ssHorizontal, ssVertical, ssBoth");
    s->AddEnum("TComboBoxStyle",
               "csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable");
    s->AddEnum("TCheckBoxState", "cbUnchecked, cbChecked, cbGrayed");
    s->AddEnum("TListBoxStyle", "lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable");
    s->AddEnum("TWindowState", "wsNormal, wsMinimized, wsMaximized");
    s->AddEnum("TFormStyle", "fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop");
    s->AddEnumSet("TBorderIcons", "biSystemMenu, biMinimize, biMaximize, biHelp");
    s->AddEnum("TPosition", "poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, "
                            "poDesktopCenter");
    s->AddEnum("TCloseAction", "caNone, caHide, caFree, caMinimize");

    // The same three functions are registered for all members below. A new member therefore needs
    // two changes: its declaration here and a branch under the same class in the matching
    // function.
    TsxCallMethodNewEvent call = CallMethod;
    TsxGetValueEvent get = GetProp;
    TsxSetValueEvent set = SetProp;
    // The members are added only when AddClass returns a class variable. The base is given by
    // name, and in this constructor a base from this module is added before the classes that name
    // it.
    if (TsxClassVariable* c = s->AddClass(&ControlClass(), "TComponent")) {
        c->AddProperty("Parent", "TWinControl", get, set);
        c->AddMethod("procedure Hide", call);
        c->AddMethod("procedure Show", call);
        // The order of the parameters is the one CallMethod reads by index: left 0, top 1, width
        // 2, height 3.
        c->AddMethod("procedure SetBounds(ALeft, ATop, AWidth, AHeight: Integer)", call);
        // The event class must suit the argument list built by the property of the same name: here
        // sender, width, height and the resize flag, of which the last three are read back.
        c->AddEvent("OnCanResize", TsxCanResizeEvent::Create);
        c->AddEvent("OnClick", TsxNotifyEvent::Create);
        c->AddEvent("OnDblClick", TsxNotifyEvent::Create);
        c->AddEvent("OnMouseDown", TsxMouseEvent::Create);
        c->AddEvent("OnMouseMove", TsxMouseMoveEvent::Create);
        c->AddEvent("OnMouseUp", TsxMouseEvent::Create);
        c->AddEvent("OnResize", TsxNotifyEvent::Create);
    }
    if (TsxClassVariable* c = s->AddClass(&WinControlClass(), "TControl")) {
        c->AddMethod("procedure SetFocus", call);
        c->AddMethod("procedure Invalidate", call);
        c->AddEvent("OnEnter", TsxNotifyEvent::Create);
        c->AddEvent("OnExit", TsxNotifyEvent::Create);
        c->AddEvent("OnKeyDown", TsxKeyEvent::Create);
        c->AddEvent("OnKeyPress", TsxKeyPressEvent::Create);
        c->AddEvent("OnKeyUp", TsxKeyEvent::Create);
    }
    s->AddClass(&CustomControlClass(), "TWinControl");
    s->AddClass(&GraphicControlClass(), "TControl");
    s->AddClass(&GroupBoxClass(), "TWinControl");
    s->AddClass(&LabelClass(), "TControl");
    if (TsxClassVariable* c = s->AddClass(&EditClass(), "TWinControl"))
        c->AddEvent("OnKeyPress", TsxKeyPressEvent::Create);
    s->AddClass(&MemoClass(), "TWinControl");
    if (TsxClassVariable* c = s->AddClass(&CustomComboBoxClass(), "TWinControl")) {
        c->AddProperty("DroppedDown", "Boolean", get, set);
        c->AddProperty("ItemIndex", "Integer", get, set);
        c->AddEvent("OnChange", TsxNotifyEvent::Create);
        c->AddEvent("OnDropDown", TsxNotifyEvent::Create);
        c->AddEvent("OnCloseUp", TsxNotifyEvent::Create);
    }
    s->AddClass(&ComboBoxClass(), "TCustomComboBox");
    s->AddClass(&ButtonClass(), "TWinControl");
    s->AddClass(&CheckBoxClass(), "TWinControl");
    s->AddClass(&RadioButtonClass(), "TWinControl");
    if (TsxClassVariable* c = s->AddClass(&CustomListBoxClass(), "TWinControl")) {
        c->AddProperty("ItemIndex", "Integer", get, set);
        // Registered without a setter, so scripts can read the count of selected items but not
        // assign it.
        c->AddProperty("SelCount", "Integer", get);
        // Goes through the method function, as an index has to be passed along: it arrives there
        // as SELECTED.GET and SELECTED.SET.
        c->AddIndexProperty("Selected", "Integer", "Boolean", call);
    }
    s->AddClass(&ListBoxClass(), "TCustomListBox");
    s->AddClass(&ControlScrollBarClass(), "TPersistent");
    s->AddClass(&ScrollingWinControlClass(), "TWinControl");
    s->AddClass(&ScrollBoxClass(), "TScrollingWinControl");
    if (TsxClassVariable* c = s->AddClass(&CustomFormClass(), "TScrollingWinControl")) {
        c->AddMethod("procedure Close", call);
        // Hide and Show are declared again although TControl has them, so that a form runs its own
        // Hide and Show instead of the plain change of visibility.
        c->AddMethod("procedure Hide", call);
        c->AddMethod("procedure Show", call);
        c->AddMethod("function ShowModal: Integer", call);
        c->AddEvent("OnActivate", TsxNotifyEvent::Create);
        c->AddEvent("OnClose", TsxCloseEvent::Create);
        c->AddEvent("OnCloseQuery", TsxCloseQueryEvent::Create);
        for (const char* e : {"OnCreate", "OnDestroy", "OnDeactivate", "OnHide", "OnPaint", "OnShow"})
            c->AddEvent(e, TsxNotifyEvent::Create);
        c->AddProperty("Canvas", "TCanvas", get);
        c->AddProperty("ModalResult", "Integer", get, set);
    }
    s->AddClass(&FormClass(), "TCustomForm");
    s->AddClass(&DataModuleClass(), "TComponent");
    if (TsxClassVariable* c = s->AddClass(&ApplicationClass(), "TComponent")) {
        c->AddMethod("procedure Minimize", call);
        c->AddMethod("procedure ProcessMessages", call);
        c->AddMethod("procedure Restore", call);
        c->AddProperty("ExeName", "String", get);
    }
    // The cast to TObject* gives the same kind of pointer as the other handles, which
    // DestroyObject and As rely on.
    s->AddObject("Application", static_cast<TObject*>(&ApplicationObject()), &ApplicationClass());
}

namespace script_detail {
std::unique_ptr<TsxRTTIModule> CreateFormsModule(TsxScript* script) {
    return std::make_unique<TsxFormsRTTI>(script);
}
} // namespace script_detail

void script_detail::EndScriptModalWindows() {
    // The list belongs to the calling thread, so modal forms of scripts on other threads are not
    // touched. The loop removes nothing: each entry is taken out by its own SHOWMODAL call when
    // that returns, innermost first.
    for (TForm* f : tScriptModals)
        f->SetModalResult(mrCancel);
}
