// The provider-neutral part of the event alerter.
#include "data/access/CRAlerter.h"

#include "data/access/CRProps.h"
#include "data/access/detail/AccessAssert.h"

TCRAlerter::TCRAlerter() : FEventNames(std::make_unique<TStringList>()) {}

TCRAlerter::~TCRAlerter() = default;

bool TCRAlerter::SetProp(int Prop, const Variant&) {
    if (Prop == prAutoCommit) return true;
    access_detail::UnknownProp(Prop);
}

bool TCRAlerter::GetProp(int Prop, Variant&) {
    access_detail::UnknownProp(Prop);
}
