// Helpers for declaring a class's published properties from its getters
// and setters (member functions or lambdas taking the object). Only the
// report's sources include this header.
#pragma once

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "framework/Classes.h"
#include "report/dudTypInfo.h"

namespace report_detail {

// Turns getters and setters into property descriptors for one class. Each publishing method fills
// a TdudPropInfo with closures over the accessors it was given, hands it to CI.AddProperty and
// returns the reference that call gives, so the caller can adjust the entry further. Integers,
// booleans, enumerations and sets share one path, Ordinal. Passing nullptr as the setter, where
// one is taken by Int to Var, leaves Set empty. The closures cast a TObject to T unchecked, so a
// descriptor may only be used on objects of T or a class derived from it.
template <class T> class ClassBuilder {
public:
    explicit ClassBuilder(TdudClassInfo& Info) : CI(Info) {}

    template <class G, class S>
    TdudPropInfo& Int(const std::string& Name, G Get, S Set, std::optional<int64_t> Def = {}) {
        return Ordinal(Name, TdudPropKind::Integer, nullptr, Get, Set, Def);
    }
    template <class G, class S>
    TdudPropInfo& Bool(const std::string& Name, G Get, S Set, std::optional<bool> Def = {}) {
        // A declared false becomes the default 0, while an absent default stays absent; the two
        // must not be merged, since only the first sets HasDefault.
        std::optional<int64_t> d;
        if (Def) d = *Def ? 1 : 0;
        return Ordinal(Name, TdudPropKind::Enumeration, &dudBooleanInfo(), Get, Set, d);
    }
    template <class G, class S>
    TdudPropInfo& Enum(const std::string& Name, const TdudEnumInfo& Info, G Get, S Set,
                       std::optional<int64_t> Def = {}) {
        return Ordinal(Name, TdudPropKind::Enumeration, &Info, Get, Set, Def);
    }
    template <class G, class S>
    TdudPropInfo& Set(const std::string& Name, const TdudEnumInfo& Info, G Get, S Set,
                      std::optional<int64_t> Def = {}) {
        return Ordinal(Name, TdudPropKind::Set, &Info, Get, Set, Def);
    }
    template <class G, class S> TdudPropInfo& Float(const std::string& Name, G Get, S Set) {
        TdudPropInfo p;
        p.Name = Name;
        p.Kind = TdudPropKind::Float;
        p.Get = [Get](const TObject* o) { return Variant(static_cast<double>(std::invoke(Get, Self(o)))); };
        if constexpr (!std::is_same_v<S, std::nullptr_t>) {
            p.Set = [Set](TObject* o, const Variant& v) { std::invoke(Set, Self(o), v.AsDouble()); };
            // Copies without going through a Variant and returns whether the target was written.
            // NaN compares unequal to itself, so a NaN source is written on each call.
            p.CopyValue = [Get, Set](const TObject* from, TObject* to) {
                const double v = static_cast<double>(std::invoke(Get, Self(from)));
                const double had = static_cast<double>(std::invoke(Get, Self(to)));
                // -0 and 0 are written differently.
                if (had == v && std::signbit(had) == std::signbit(v)) return false;
                std::invoke(Set, Self(to), v);
                return true;
            };
        }
        return CI.AddProperty(std::move(p));
    }
    template <class G, class S> TdudPropInfo& Str(const std::string& Name, G Get, S Set) {
        TdudPropInfo p;
        p.Name = Name;
        p.Kind = TdudPropKind::String;
        p.Get = [Get](const TObject* o) { return Variant(std::string(std::invoke(Get, Self(o)))); };
        if constexpr (!std::is_same_v<S, std::nullptr_t>) {
            p.Set = [Set](TObject* o, const Variant& v) { std::invoke(Set, Self(o), v.AsString()); };
            p.CopyValue = [Get, Set](const TObject* from, TObject* to) {
                // Binding by reference works for getters that return a string and for those that
                // return a reference: a temporary lives as long as v, so the view below stays
                // valid.
                const auto& v = std::invoke(Get, Self(from));
                const std::string_view text(v);
                // An empty source counts as nothing to copy: the target keeps its text and the
                // result is false.
                if (text.empty()) return false;
                {
                    // The inner scope ends this reference before the setter runs and replaces the
                    // text it may refer to.
                    const auto& had = std::invoke(Get, Self(to));
                    if (std::string_view(had) == text) return false;
                }
                std::invoke(Set, Self(to), std::string(text));
                return true;
            };
        }
        return CI.AddProperty(std::move(p));
    }
    template <class G, class S> TdudPropInfo& Var(const std::string& Name, G Get, S Set) {
        TdudPropInfo p;
        p.Name = Name;
        p.Kind = TdudPropKind::Variant;
        p.Get = [Get](const TObject* o) { return Variant(std::invoke(Get, Self(o))); };
        if constexpr (!std::is_same_v<S, std::nullptr_t>)
            p.Set = [Set](TObject* o, const Variant& v) { std::invoke(Set, Self(o), v); };
        return CI.AddProperty(std::move(p));
    }
    // A sub-object the owner holds (fonts, frames, fills, lists, options).
    template <class G> TdudPropInfo& Obj(const std::string& Name, const TdudClassInfo* Cls, G Get) {
        TdudPropInfo p;
        p.Name = Name;
        p.Kind = TdudPropKind::Class;
        p.PropClass = Cls;
        p.GetObject = [Get](const TObject* o) -> TObject* { return std::invoke(Get, Self(o)); };
        return CI.AddProperty(std::move(p));
    }
    // A reference to another component, stored by name.
    template <class G, class S, class C>
    TdudPropInfo& Ref(const std::string& Name, const TdudClassInfo* Cls, G Get, S Set) {
        TdudPropInfo p;
        p.Name = Name;
        p.Kind = TdudPropKind::Class;
        p.PropClass = Cls;
        p.IsReference = true;
        p.GetObject = [Get](const TObject* o) -> TObject* { return std::invoke(Get, Self(o)); };
        p.SetObject = [Get, Set](TObject* o, TObject* v) {
            // An object that is not a C reaches the setter as null, just as a null v does.
            std::invoke(Set, Self(o), dynamic_cast<C*>(v));
            // Whatever the setter does, a holder that is a component hears
            // when the object it now refers to goes, and the reference is
            // cleared then (TdudComponent::Notification): however that
            // object is owned and whenever it is freed.
            if constexpr (std::is_base_of_v<TComponent, T>) {
                // Asks the getter after the setter has run, so the object registered is the one
                // really held; a null reference registers nothing.
                if (auto* now = dynamic_cast<TComponent*>(static_cast<TObject*>(std::invoke(Get, Self(o)))))
                    Self(o)->FreeNotification(now);
            } else {
                (void)Get; // a holder that is no component (a collection item) is linked by its setter
            }
        };
        return CI.AddProperty(std::move(p));
    }
    // A host callback: published but never stored.
    TdudPropInfo& Method(const std::string& Name) {
        TdudPropInfo p;
        p.Name = Name;
        p.Kind = TdudPropKind::Method;
        return CI.AddProperty(std::move(p));
    }

    // Held by reference, so the class info must outlive the builder. The closures do not capture
    // it and may outlive the builder themselves.
    TdudClassInfo& CI;

private:
    static T* Self(TObject* o) { return static_cast<T*>(o); }
    static const T* Self(const TObject* o) { return static_cast<const T*>(o); }

    // Shared by the four whole-number kinds. Info is null for plain integers, and HasDefault is
    // only set when a default is given, so a default of 0 differs from none.
    template <class G, class S>
    TdudPropInfo& Ordinal(const std::string& Name, TdudPropKind Kind, const TdudEnumInfo* Info, G Get, S Set,
                          std::optional<int64_t> Def) {
        TdudPropInfo p;
        p.Name = Name;
        p.Kind = Kind;
        p.Enum = Info;
        p.Get = [Get](const TObject* o) {
            return Variant(static_cast<long long>(std::invoke(Get, Self(o))));
        };
        // Reads the same number as Get but without building a Variant.
        p.GetOrdinal = [Get](const TObject* o) {
            return static_cast<int64_t>(static_cast<long long>(std::invoke(Get, Self(o))));
        };
        if constexpr (!std::is_same_v<S, std::nullptr_t>) {
            p.Set = [Set](TObject* o, const Variant& v) {
                using Arg = typename ArgOf<S>::type;
                // The cast back to the setter's own parameter type is needed because an integer
                // does not convert to an enumeration by itself; for a setter taking bool, 1
                // arrives as true.
                std::invoke(Set, Self(o), static_cast<Arg>(v.AsInt64()));
            };
        }
        if (Def) {
            p.HasDefault = true;
            p.Default = *Def;
        }
        return CI.AddProperty(std::move(p));
    }

    // The value type a setter takes.
    template <class S> struct ArgOf;
    template <class C, class A> struct ArgOf<void (C::*)(A)> { using type = std::decay_t<A>; };
    // A lambda is judged by its call operator, so that must be a single, non-generic one; with
    // auto parameters its address cannot be taken here.
    template <class F> struct ArgOf : ArgOf<decltype(&F::operator())> {};
    // Matches a lambda called with the object and the value; the second parameter gives the type.
    // It has to return void and not be mutable.
    template <class L, class O, class A> struct ArgOf<void (L::*)(O, A) const> {
        using type = std::decay_t<A>;
    };
};

} // namespace report_detail
