// The dialogs library module: registrations and the one dispatcher that
// serves every member.
#include "script/sx_idialogsrtti.h"
#include "script/detail/sx_hostobjects.h"

#include <mutex>

#include "framework/Reflection.h"
#include "gui/Application.h"
#include "gui/Dialogs.h"
#include "script/sx_iclassesrtti.h"
#include "script/sx_igraphicsrtti.h"
#include "script/sx_timelimit.h"

using framework::ClassInfo;
using framework::PropertyKind;

using script_detail::As;
using script_detail::DestroyObject;

namespace {

// Opens the common dialogs and message boxes to scripts, describing each dialog class as
// reflection data and sending calls through one dispatcher. The descriptions are function-local
// statics linked from child to parent, and their addresses serve as identity: the same pointers
// are registered, added to the script and compared in the dispatcher. Constructing the module
// first registers classes and component factories once per process, then declares the
// enumerations, classes and functions in the script it was given. Properties are reached through
// accessor lambdas, while Execute, MessageDlg, InputBox and InputQuery arrive in CallMethod by
// upper-case name.
template <class T> framework::PropertyInfo TextProp(const char* name, std::string T::*member) {
    return {name,
            PropertyKind::String,
            "",
            [member](void* p) { return Variant(As<T>(p)->*member); },
            [member](void* p, const Variant& v) { As<T>(p)->*member = v.AsString(); },
            nullptr};
}

// Built on first use in a function-local static, which C++ initialises once even when several
// threads arrive together. The lambda lets the properties be added before the object counts as
// initialised, and the returned address stays valid and unchanged, which the comparison in
// CallMethod needs.
const ClassInfo& CommonDialogClass() {
    static ClassInfo c = [] {
        ClassInfo info("TCommonDialog", sxTComponentClass(), nullptr, DestroyObject);
        info.AddProperty(TextProp<TCommonDialog>("Title", &TCommonDialog::Title));
        return info;
    }();
    return c;
}
const ClassInfo& OpenDialogClass() {
    static ClassInfo c = [] {
        // Calling CommonDialogClass() here makes the parent's description exist before its address
        // is stored, whatever order callers use.
        ClassInfo info("TOpenDialog", &CommonDialogClass(), nullptr, DestroyObject);
        info.AddProperty(TextProp<TOpenDialog>("DefaultExt", &TOpenDialog::DefaultExt));
        info.AddProperty(TextProp<TOpenDialog>("FileName", &TOpenDialog::FileName));
        info.AddProperty(TextProp<TOpenDialog>("Filter", &TOpenDialog::Filter));
        info.AddProperty(TextProp<TOpenDialog>("InitialDir", &TOpenDialog::InitialDir));
        return info;
    }();
    return c;
}
const ClassInfo& SaveDialogClass() {
    static const ClassInfo c("TSaveDialog", &OpenDialogClass(), nullptr, DestroyObject);
    return c;
}
const ClassInfo& ColorDialogClass() {
    static ClassInfo c = [] {
        ClassInfo info("TColorDialog", &CommonDialogClass(), nullptr, DestroyObject);
        info.AddProperty({"Color", PropertyKind::Integer, "TColor",
                          [](void* p) { return Variant(As<TColorDialog>(p)->Color); },
                          [](void* p, const Variant& v) { As<TColorDialog>(p)->Color = v.AsInteger(); },
                          nullptr});
        return info;
    }();
    return c;
}
const ClassInfo& FontDialogClass() {
    static ClassInfo c = [] {
        ClassInfo info("TFontDialog", &CommonDialogClass(), nullptr, DestroyObject);
        info.AddProperty({"Font", PropertyKind::Class, "TFont",
                          [](void* p) {
                              // The script gets a handle to the font inside the dialog, not to a
                              // copy, so the handle means something only while the dialog lives.
                              // The cast makes it the TObject address that dispatchers expect.
                              // Without a setter the font object cannot be replaced.
                              return Variant(sxObjectToHandle(
                                  static_cast<TObject*>(&As<TFontDialog>(p)->Font), sxTFontClass()));
                          },
                          nullptr, nullptr});
        return info;
    }();
    return c;
}
// An integer, enumeration (kind and type name given) or set property.
template <class T, class V>
framework::PropertyInfo IntProp(const char* name, V T::*member, PropertyKind kind = PropertyKind::Integer,
                                const char* type = "") {
    // The casts let one template serve int members, enumerations and option masks, as V is deduced
    // from the member pointer and the script sees an int each time. Writing 2 to PrintRange stores
    // static_cast<TPrintRange>(2).
    return {name,
            kind,
            type,
            [member](void* p) { return Variant(static_cast<int>(As<T>(p)->*member)); },
            [member](void* p, const Variant& v) { As<T>(p)->*member = static_cast<V>(v.AsInteger()); },
            nullptr};
}
// Shows a bool to scripts as the numbers 0 and 1. Writing accepts other integers as well: 5 is
// stored as true and reads back as 1.
template <class T> framework::PropertyInfo BoolProp(const char* name, bool T::*member) {
    return {name,
            PropertyKind::Enumeration,
            "Boolean",
            [member](void* p) { return Variant(As<T>(p)->*member ? 1 : 0); },
            [member](void* p, const Variant& v) { As<T>(p)->*member = v.AsInteger() != 0; },
            nullptr};
}

const ClassInfo& PrintDialogClass() {
    static ClassInfo c = [] {
        ClassInfo info("TPrintDialog", &CommonDialogClass(), nullptr, DestroyObject);
        info.AddProperty(BoolProp<TPrintDialog>("Collate", &TPrintDialog::Collate));
        info.AddProperty(IntProp<TPrintDialog>("Copies", &TPrintDialog::Copies));
        info.AddProperty(TextProp<TPrintDialog>("FileName", &TPrintDialog::FileName));
        info.AddProperty(IntProp<TPrintDialog>("FromPage", &TPrintDialog::FromPage));
        info.AddProperty(IntProp<TPrintDialog>("MaxPage", &TPrintDialog::MaxPage));
        info.AddProperty(IntProp<TPrintDialog>("MinPage", &TPrintDialog::MinPage));
        info.AddProperty(IntProp<TPrintDialog>("Options", &TPrintDialog::Options, PropertyKind::Set,
                                               "TPrintDialogOptions"));
        info.AddProperty(TextProp<TPrintDialog>("PrinterName", &TPrintDialog::PrinterName));
        info.AddProperty(IntProp<TPrintDialog>("PrintRange", &TPrintDialog::PrintRange,
                                               PropertyKind::Enumeration, "TPrintRange"));
        info.AddProperty(BoolProp<TPrintDialog>("PrintToFile", &TPrintDialog::PrintToFile));
        info.AddProperty(IntProp<TPrintDialog>("ToPage", &TPrintDialog::ToPage));
        return info;
    }();
    return c;
}
const ClassInfo& PrinterSetupDialogClass() {
    static ClassInfo c = [] {
        ClassInfo info("TPrinterSetupDialog", &CommonDialogClass(), nullptr, DestroyObject);
        info.AddProperty(IntProp<TPrinterSetupDialog>("Orientation", &TPrinterSetupDialog::Orientation));
        info.AddProperty(TextProp<TPrinterSetupDialog>("PaperName", &TPrinterSetupDialog::PaperName));
        info.AddProperty(TextProp<TPrinterSetupDialog>("PrinterName", &TPrinterSetupDialog::PrinterName));
        return info;
    }();
    return c;
}

template <class T> TsxComponentFactory Factory() {
    return [](TComponent* owner) -> TComponent* { return new T(owner); };
}

// Runs its body once per process however many scripts create this module, because neither kind of
// registration belongs to a script. If the body throws, std::call_once leaves the flag unset and
// the next caller tries again.
void RegisterAll() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const ClassInfo* c :
             {&CommonDialogClass(), &OpenDialogClass(), &SaveDialogClass(), &ColorDialogClass(),
              &FontDialogClass(), &PrintDialogClass(), &PrinterSetupDialogClass()})
            framework::RegisterClass(c);
        // Construction takes the factory of the nearest class upwards, so without an entry here
        // the search would go on to the ancestors of TCommonDialog. The concrete dialogs below
        // have factories of their own, which are found first.
        sxRegisterComponentFactory(&CommonDialogClass(), [](TComponent*) -> TComponent* {
            throw Exception("Cannot create an object of the abstract class TCommonDialog");
        });
        sxRegisterComponentFactory(&OpenDialogClass(), Factory<TOpenDialog>());
        sxRegisterComponentFactory(&SaveDialogClass(), Factory<TSaveDialog>());
        sxRegisterComponentFactory(&ColorDialogClass(), Factory<TColorDialog>());
        sxRegisterComponentFactory(&FontDialogClass(), Factory<TFontDialog>());
        sxRegisterComponentFactory(&PrintDialogClass(), Factory<TPrintDialog>());
        sxRegisterComponentFactory(&PrinterSetupDialogClass(), Factory<TPrinterSetupDialog>());
    });
}

// A set argument: a list of bits or their sum.
unsigned SetBits(const Variant& v) {
    // A single number is taken as the finished mask. Array elements are OR-ed, so a repeated one
    // changes nothing: 1, 4 and 4 give 5. An empty array gives 0.
    if (!VarIsArray(v)) return static_cast<unsigned>(v.AsInteger());
    unsigned bits = 0;
    for (int i = VarArrayLowBound(v, 1); i <= VarArrayHighBound(v, 1); ++i) {
        Variant e = VarArrayGet(v, {i});
        if (!e.IsNull()) bits |= static_cast<unsigned>(e.AsInteger());
    }
    return bits;
}

// Serves a class member and the global functions alike: cls picks out the dialog member first, and
// what remains is treated as a function. Names must arrive in upper case, and an unknown one gives
// 0 instead of an error.
Variant CallMethod(void* instance, TsxClassRef cls, const std::string& m, TsxMethodHelper* c) {
    // Every member here waits for the user's answer: that is not the
    // script's running time.
    TsxUserWait answering;
    if (cls == &CommonDialogClass()) {
        if (m == "EXECUTE") return Variant(As<TCommonDialog>(instance)->Execute());
        return Variant(0);
    }
    if (m == "MESSAGEDLG") {
        // Parameters are numbered as declared: 0 is Msg, 1 DlgType, 2 Buttons. HelpCtx, number 3,
        // is accepted from scripts but not read.
        unsigned buttons = SetBits(c->GetVParam(2));
        int type = c->GetVParam(1).AsInteger();
        // A script can pass any integer, so the range is tested before the cast to the
        // enumeration, and a value outside it raises before a box opens.
        if (type < gui::mtWarning || type > gui::mtCustom) throw EConvertError("Invalid message type");
        return Variant(
            gui::MessageDlg(c->GetVParam(0).AsString(), static_cast<gui::TMsgDlgType>(type), buttons));
    }
    if (m == "INPUTBOX") {
        std::string value = c->GetVParam(2).AsString();
        // The answer of InputQuery is ignored: value starts as the default and is returned as the
        // call leaves it.
        gui::InputQuery(c->GetVParam(0).AsString(), c->GetVParam(1).AsString(), value);
        return Variant(value);
    }
    if (m == "INPUTQUERY") {
        std::string value = c->GetVParam(2).AsString();
        bool ok = gui::InputQuery(c->GetVParam(0).AsString(), c->GetVParam(1).AsString(), value);
        // Value is declared var, so the text goes back into parameter 2 for the interpreter to
        // copy to the script's variable. This happens even when ok is false.
        c->SetVParam(2, Variant(value));
        return Variant(ok);
    }
    return Variant(0);
}

} // namespace

// RegisterAll runs first so that the classes and factories exist before the script can name them.
// The declarations after it are repeated for each script, as they go into that script.
TsxDialogsRTTI::TsxDialogsRTTI(TsxScript* AScript) : TsxRTTIModule(AScript) {
    RegisterAll();
    TsxScript* s = AScript;
    s->AddEnumSet("TOpenOptions",
                  "ofReadOnly, ofOverwritePrompt, ofHideReadOnly,ofNoChangeDir, ofShowHelp, ofNoValidate, "
                  "ofAllowMultiSelect,ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt,"
                  "ofShareAware, ofNoReadOnlyReturn, ofNoTestFileCreate, ofNoNetworkButton,ofNoLongNames, "
                  "ofOldStyleDialog, ofNoDereferenceLinks, ofEnableIncludeNotify,ofEnableSizing");
    s->AddEnum("TFileEditStyle", "fsEdit, fsComboBox");
    s->AddEnumSet("TColorDialogOptions",
                  "cdFullOpen, cdPreventFullOpen, cdShowHelp,cdSolidColor, cdAnyColor");
    s->AddEnumSet(
        "TFontDialogOptions",
        "fdAnsiOnly, fdTrueTypeOnly, fdEffects,fdFixedPitchOnly, fdForceFontExist, fdNoFaceSel, "
        "fdNoOEMFonts,fdNoSimulations, fdNoSizeSel, fdNoStyleSel,  fdNoVectorFonts,fdShowHelp, fdWysiwyg, "
        "fdLimitSize, fdScalableOnly, fdApplyButton");
    s->AddEnum("TFontDialogDevice", "fdScreen, fdPrinter, fdBoth");
    s->AddEnum("TPrintRange", "prAllPages, prSelection, prPageNums");
    s->AddEnumSet("TPrintDialogOptions",
                  "poPrintToFile, poPageNums, poSelection,poWarning, poHelp, poDisablePrintToFile");
    // The order must agree with gui::TMsgDlgType, because CallMethod casts the script's number
    // straight to that type.
    s->AddEnum("TMsgDlgType", "mtWarning, mtError, mtInformation, mtConfirmation, mtCustom");
    s->AddEnumSet("TMsgDlgButtons",
                  "mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, "
                  "mbYesToAll, mbHelp");

    TsxCallMethodNewEvent call = CallMethod;
    if (TsxClassVariable* c = s->AddClass(&CommonDialogClass(), "TComponent"))
        c->AddMethod("function Execute: Boolean", call);
    // These ancestor names repeat the parent links of the descriptions and must agree with them.
    // TSaveDialog sits under TOpenDialog, which therefore comes before it in the list.
    for (const ClassInfo* c : {&OpenDialogClass(), &SaveDialogClass(), &ColorDialogClass(),
                               &FontDialogClass(), &PrintDialogClass(), &PrinterSetupDialogClass()})
        s->AddClass(c, c == &SaveDialogClass() ? "TOpenDialog" : "TCommonDialog");
    s->AddMethod(
        "function MessageDlg(Msg: string; DlgType: TMsgDlgType; Buttons: TMsgDlgButtons; HelpCtx: Longint): "
        "Integer",
        call, "ctOther");
    s->AddMethod("function InputBox(ACaption, APrompt, ADefault: string): string", call, "ctOther");
    s->AddMethod("function InputQuery(ACaption, APrompt: string; var Value: string): Boolean", call,
                 "ctOther");
}

namespace script_detail {
std::unique_ptr<TsxRTTIModule> CreateDialogsModule(TsxScript* script) {
    return std::make_unique<TsxDialogsRTTI>(script);
}
} // namespace script_detail
