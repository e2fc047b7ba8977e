// What every host-class module of the scripts needs of a host object behind a
// handle: its checked type, and how the script frees one it created.
#pragma once

#include "framework/Classes.h"
#include "platform/Exception.h"

namespace script_detail {

// The object behind a handle as T, or EInvalidPointer when it is another kind.
template <class T> T* As(void* p) {
    auto* t = dynamic_cast<T*>(static_cast<TObject*>(p));
    if (!t) throw EInvalidPointer("Invalid object reference");
    return t;
}

// Frees an object a script created (the classes' destroy hook).
inline void DestroyObject(void* p) {
    delete static_cast<TObject*>(p);
}

// Ends the modal windows that scripts opened on this thread and wait in
// (the forms module's ShowModal), as if each were cancelled: the door of a
// script whose run a window's event stopped calls it.
void EndScriptModalWindows();

} // namespace script_detail
