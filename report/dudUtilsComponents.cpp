// The shared routines that work on components: lookup by dotted name, full
// names, the forms and data modules names can reach, and error reporting.
#include <algorithm>
#include <mutex>
#include <vector>

#include "framework/Text.h"
#include "report/dudComponents.h"
#include "report/dudReport.h"
#include "report/dudRes.h"
#include "report/dudUtils.h"

namespace {

// Dotted names are resolved through one shared registry of forms and data modules: a lock and a
// list, each created on first use, so code that runs during static initialization can already
// register. dudFindComponent goes from a name to a component through this registry and
// dudGetFullName goes the other way, so the two must agree on the name forms. The mutex is not
// recursive: code that holds it must not call another function here that locks it.
std::mutex& GlobalLock() {
    static std::mutex lock;
    return lock;
}

std::vector<TComponent*>& GlobalComponents() {
    static std::vector<TComponent*> list;
    return list;
}

bool IsGlobal(TComponent* C) {
    std::lock_guard<std::mutex> guard(GlobalLock());
    auto& list = GlobalComponents();
    return std::find(list.begin(), list.end(), C) != list.end();
}

} // namespace

TdudRectArea::TdudRectArea(const TdudComponent* C)
    : X(C->AbsLeft()), Y(C->AbsTop()), X1(C->AbsLeft() + C->Width()), Y1(C->AbsTop() + C->Height()) {}

void dudRegisterGlobalComponent(TComponent* C) {
    std::lock_guard<std::mutex> guard(GlobalLock());
    GlobalComponents().push_back(C);
}

void dudUnregisterGlobalComponent(TComponent* C) {
    std::lock_guard<std::mutex> guard(GlobalLock());
    // Registering does not check for duplicates, so every entry equal to C is removed here. One
    // call is enough however often C was added, and an unknown C changes nothing.
    auto& list = GlobalComponents();
    list.erase(std::remove(list.begin(), list.end(), C), list.end());
}

TComponent* dudFindGlobalComponent(const std::string& Name) {
    std::lock_guard<std::mutex> guard(GlobalLock());
    for (TComponent* c : GlobalComponents())
        if (SameText(c->Name(), Name)) return c;
    return nullptr;
}

TComponent* dudFindComponent(TComponent* Owner, const std::string& Name) {
    try {
        // A dotted name ignores Owner. "Form1.Frame1.Memo1" is cut at index 5, the root Form1
        // comes from the registry, then Frame1 is looked up in it and Memo1 in the frame.
        size_t dot = Name.find('.');
        if (dot != std::string::npos) {
            TComponent* root = dudFindGlobalComponent(Name.substr(0, dot));
            if (!root) return nullptr;
            std::string rest = Name.substr(dot + 1, 255);
            size_t dot2 = rest.find('.');
            if (dot2 == std::string::npos) return root->FindComponent(rest);
            TComponent* mid = root->FindComponent(rest.substr(0, dot2));
            return mid ? mid->FindComponent(rest.substr(dot2 + 1)) : nullptr;
        }
        if (!Owner) return nullptr;
        TComponent* found = Owner->FindComponent(Name);
        if (!found)
            if (auto* report = dynamic_cast<TdudReport*>(Owner))
                if (report->Owner()) found = report->Owner()->FindComponent(Name);
        return found;
    } catch (...) {
        throw EClassNotFound("Missing " + Name);
    }
}

std::string dudGetFullName(TComponent* Owner, TComponent* C) {
    if (!C) return std::string();
    // Each result has a form dudFindComponent accepts: a plain name for what Owner or the report's
    // owner holds, otherwise a path from a registered root.
    TComponent* owner = C->Owner();
    if (!owner || owner == Owner) return C->Name();
    if (auto* report = dynamic_cast<TdudReport*>(Owner))
        if (owner == report->Owner()) return C->Name();
    if (IsGlobal(owner)) return owner->Name() + "." + C->Name();
    // A component of a frame placed on a form or data module.
    if (TComponent* frameOwner = owner->Owner()) {
        if (IsGlobal(frameOwner)) return frameOwner->Name() + "." + owner->Name() + "." + C->Name();
    }
    return std::string();
}

void dudErrorMsg(const std::string& Text) {
    dudShowMessage(dudResources().Get("mbError"), Text);
}

void dudCommonErrorHandler(TdudReport* Report, const std::string& Text) {
    // Without a report there are no options to read, so the text is shown.
    TdudSilentMode mode = Report ? Report->EngineOptions().NewSilentMode : simMessageBoxes;
    switch (mode) {
    case simMessageBoxes:
        dudErrorMsg(Text);
        break;
    case simSilent:
        break;
    case simReThrow:
        throw Exception(Text);
    }
}
