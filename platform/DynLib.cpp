// Run-time library loading through the dynamic linker.
#include "platform/DynLib.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <mutex>

namespace {

// Every library loaded through this unit, in load order; freed at exit.
class Registry {
public:
    // Entries go in reverse because a library loaded later may still need an earlier one while it
    // shuts down. Each entry holds one count of the linker, so each gets one dlclose, even where
    // two entries share a handle.
    ~Registry() {
        std::lock_guard<std::mutex> lock(FMutex);
        for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it)
            ::dlclose(it->handle);
        FEntries.clear();
    }

    platform::LibraryHandle Load(const std::string& name, std::string* error) {
        std::lock_guard<std::mutex> lock(FMutex);
        // A known name returns before dlopen, so an entry holds one count however often its name
        // is loaded, and a single Free undoes all those loads.
        for (const auto& e : FEntries)
            if (e.name == name) return e.handle;
        ::dlerror();
        // RTLD_NOW resolves every symbol here, so a library with a missing one fails now and not
        // in the middle of a later call. RTLD_LOCAL keeps its symbols out of the lookups of
        // libraries loaded after it.
        void* h = name.empty() ? nullptr : ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            if (error) {
                const char* why = ::dlerror();
                *error = why ? why : (name.empty() ? "empty library name" : "cannot load " + name);
            }
            return nullptr;
        }
        FEntries.push_back({name, h});
        return h;
    }

    platform::LibraryHandle Find(const std::string& name) {
        std::lock_guard<std::mutex> lock(FMutex);
        for (const auto& e : FEntries)
            if (e.name == name) return e.handle;
        return nullptr;
    }

    bool Free(const std::string* name, platform::LibraryHandle handle) {
        std::lock_guard<std::mutex> lock(FMutex);
        // A given name decides alone; the handle is compared only when name is null.
        const auto it = std::find_if(FEntries.begin(), FEntries.end(), [&](const Entry& e) {
            return name ? e.name == *name : e.handle == handle;
        });
        if (it == FEntries.end()) return true;
        // Copied out first: remove_if shifts the entries, after which `it` may stand for another
        // library.
        void* h = it->handle;
        // The same file may be registered under several names, each holding
        // one count of the dynamic linker: drop them all.
        const auto first =
            std::remove_if(FEntries.begin(), FEntries.end(), [&](const Entry& e) { return e.handle == h; });
        const auto count = FEntries.end() - first;
        FEntries.erase(first, FEntries.end());
        bool ok = true;
        // With three names for one file, count is 3 and dlclose runs three times. The call stands
        // left of && so that a failure does not skip the remaining ones.
        for (auto i = count; i > 0; --i)
            ok = ::dlclose(h) == 0 && ok;
        return ok;
    }

private:
    struct Entry {
        std::string name;
        void* handle;
    };
    std::mutex FMutex;
    std::vector<Entry> FEntries;
};

Registry& TheRegistry() {
    // Built on the first call, which the language makes thread-safe, and destroyed at program
    // exit, where the destructor frees what is left.
    static Registry registry;
    return registry;
}

} // namespace

namespace platform {

LibraryHandle LoadLibrary(const std::string& fileName, std::string* error) {
    return TheRegistry().Load(fileName, error);
}

// On success `error` stays untouched, even if earlier names failed; on failure `loadedName` does.
// An empty list gives nullptr with an empty `error`.
LibraryHandle LoadFirstLibrary(const std::vector<std::string>& fileNames, std::string* loadedName,
                               std::string* error) {
    std::string reasons;
    for (const auto& name : fileNames) {
        std::string why;
        if (LibraryHandle h = LoadLibrary(name, &why)) {
            if (loadedName) *loadedName = name;
            return h;
        }
        if (!reasons.empty()) reasons += '\n';
        reasons += why;
    }
    if (error) *error = reasons;
    return nullptr;
}

LibraryHandle GetModuleHandle(const std::string& fileName) {
    return TheRegistry().Find(fileName);
}

void* GetProcAddress(LibraryHandle library, const char* name) {
    if (!library || !name) return nullptr;
    // The registry and its lock play no part here, so the caller must keep the library loaded
    // during the lookup and for as long as it uses the address.
    return ::dlsym(library, name);
}

std::string GetModuleFileName(LibraryHandle library) {
    if (!library) return std::string();
    struct link_map* map = nullptr;
    if (::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return std::string();
    return map->l_name;
}

bool FreeLibrary(LibraryHandle library) {
    return !library || TheRegistry().Free(nullptr, library);
}

bool UnloadLibrary(const std::string& fileName) {
    return fileName.empty() || TheRegistry().Free(&fileName, nullptr);
}

} // namespace platform
