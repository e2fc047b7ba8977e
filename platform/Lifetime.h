// The lifetime of an object of the main thread, for the calls other threads
// hand it: a call bound to the object runs only while the object lives.
#pragma once

#include "platform/Dispatcher.h"

#include <functional>
#include <memory>
#include <utility>

namespace platform {

template <class T> class Lifetime;

// A reference to an object of the main thread that knows whether the object
// still lives; it never keeps the object alive. Copied and handed anywhere:
// to worker threads, into queued calls, into event handlers. The object is
// looked at only on the main thread, where it dies, so what Get says holds
// until the calling code destroys the object itself or gives the main loop
// a turn.
//
//     FLifetime.Ref().Queue([result](TManager& m) { m.Show(result); });
//
// Made by the object's Lifetime (Lifetime::Ref); a default one refers to
// nothing and never runs a call.
template <class T> class LiveRef {
public:
    LiveRef() = default;

    // Main thread: the object while it lives, else null.
    T* Get() const { return FObject ? *FObject : nullptr; }

    // Any thread: runs fn on the main thread, after every call queued before
    // it, with the object if it still lives then; otherwise fn is dropped
    // there, unrun. Dropped too when the loop shuts down (Dispatcher::Queue).
    void Queue(std::function<void(T&)> fn) const { Dispatcher::Instance().Queue(Bind(std::move(fn))); }
    // The same, as a call of a sequence (see CallSequence).
    void Queue(std::function<void(T&)> fn, const std::shared_ptr<CallSequence>& sequence, bool brief) const {
        Dispatcher::Instance().Queue(Bind(std::move(fn)), sequence, brief);
    }

private:
    friend class Lifetime<T>;
    explicit LiveRef(std::shared_ptr<T*> aObject) : FObject(std::move(aObject)) {}

    std::function<void()> Bind(std::function<void(T&)> fn) const {
        return [object = FObject, fn = std::move(fn)] {
            if (T* o = object ? *object : nullptr) fn(*o);
        };
    }

    // The object's address while it lives, null once its Lifetime ended;
    // written and read on the main thread only (copies of the pointer to it
    // go anywhere).
    std::shared_ptr<T*> FObject;
};

// What an object of the main thread holds (a member, made with *this) so
// that calls handed to it find out whether it still lives: every LiveRef
// from Ref sees the object until End, and nothing after it.
//
// Life cycle: End is called first thing in the object's destructor, so that
// no bound call reaches a half-destroyed object (a destructor that waits for
// threads runs the queued calls meanwhile); the member's own destructor
// ends it too. Made, ended and destroyed on the main thread; Ref may be
// called from any thread.
template <class T> class Lifetime {
public:
    explicit Lifetime(T& aObject) : FObject(std::make_shared<T*>(&aObject)) {}
    ~Lifetime() { End(); }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    // The object is going: calls bound to it no longer run. Main thread.
    void End() { *FObject = nullptr; }
    LiveRef<T> Ref() const { return LiveRef<T>(FObject); }

private:
    const std::shared_ptr<T*> FObject;
};

} // namespace platform
