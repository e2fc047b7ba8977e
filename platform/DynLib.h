// Libraries loaded by file name at run time, once per process, with their
// entry points looked up by name.
#pragma once

#include <string>
#include <vector>

namespace platform {

// A loaded library; nullptr stands for none.
using LibraryHandle = void*;

// Loads a library by file name ("libssl.so.3"; a name without '/' uses the
// system's search order). The process keeps one handle per name: loading
// the same name again returns the same handle. Libraries still loaded at
// program end are freed then, last loaded first. On failure returns nullptr
// and, when `error` is given, stores the system's reason there.
// Thread-safe.
LibraryHandle LoadLibrary(const std::string& fileName, std::string* error = nullptr);

// Tries the names in order and returns the first that loads, storing its
// name in `loadedName`; nullptr when none loads, with the reasons of every
// attempt, one per line, in `error`.
LibraryHandle LoadFirstLibrary(const std::vector<std::string>& fileNames, std::string* loadedName = nullptr,
                               std::string* error = nullptr);

// The handle of a library this process loaded under that name, or nullptr.
LibraryHandle GetModuleHandle(const std::string& fileName);

// The address of an exported entry point, or nullptr when the library lacks
// it (or the handle is nullptr).
void* GetProcAddress(LibraryHandle library, const char* name);

// Typed form: GetProc<int (*)(int)>(lib, "abs").
template <typename F> F GetProc(LibraryHandle library, const char* name) {
    return reinterpret_cast<F>(GetProcAddress(library, name));
}

// Full path of the file a loaded library came from; empty when unknown.
std::string GetModuleFileName(LibraryHandle library);

// Frees a library loaded through LoadLibrary now and forgets its name.
// True when it was freed, or when nothing of that handle/name is loaded.
bool FreeLibrary(LibraryHandle library);
bool UnloadLibrary(const std::string& fileName);

} // namespace platform
