// What a value holds beyond itself, for the bounds put on what is kept.
#pragma once

#include <cstddef>

#include "framework/Variant.h"

// The bytes a value holds beyond itself: its text, and an array's items
// with what they hold in turn.
std::size_t VarHeldBytes(const Variant& v);
