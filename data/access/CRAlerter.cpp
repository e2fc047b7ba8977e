// The provider-neutral part of the event alerter.
#include "data/access/CRAlerter.h"

#include "data/access/AccessAssert.h"
#include "data/access/CRProps.h"

// Takes prAutoCommit without storing it and hands other property ids to UnknownProp; starting,
// stopping and sending are left to derived classes.
TCRAlerter::TCRAlerter() : FEventNames(std::make_unique<TStringList>()) {}

TCRAlerter::~TCRAlerter() = default;

bool TCRAlerter::SetProp(int Prop, const Variant&) {
    if (Prop == prAutoCommit) return true;
    ::UnknownProp(Prop);
}

bool TCRAlerter::GetProp(int Prop, Variant&) {
    ::UnknownProp(Prop);
}
