// Class references of the provider layer: a value that names a class, makes
// new instances of it and tells whether an object is exactly of that class.
#pragma once

#include <memory>
#include <typeinfo>

// A reference to a class derived from Base whose constructor takes Args.
// An empty reference names no class (operator bool is false); creating from
// it is a programming error the caller checks first.
template <class Base, class... Args> class TClassRef {
public:
    using Factory = std::unique_ptr<Base> (*)(Args...);

    TClassRef() = default;
    TClassRef(Factory create, const std::type_info* type) : FCreate(create), FType(type) {}

    explicit operator bool() const { return FCreate != nullptr; }
    std::unique_ptr<Base> Create(Args... args) const { return FCreate(args...); }
    // True when Obj is an instance of exactly this class (not a subclass).
    bool IsExactClassOf(const Base* Obj) const { return Obj && FType && typeid(*Obj) == *FType; }
    const std::type_info* TypeInfo() const { return FType; }
    bool operator==(const TClassRef& Other) const {
        return FType == Other.FType || (FType && Other.FType && *FType == *Other.FType);
    }

private:
    Factory FCreate = nullptr;
    const std::type_info* FType = nullptr;
};

// The reference to class T as a Base.
template <class T, class Base, class... Args> TClassRef<Base, Args...> ClassRefOf() {
    return TClassRef<Base, Args...>(
        [](Args... args) -> std::unique_ptr<Base> { return std::make_unique<T>(args...); }, &typeid(T));
}
