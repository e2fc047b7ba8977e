// Exact money arithmetic on ten-thousandths.
#include "framework/Currency.h"

#include <cmath>

#include "framework/MathErrors.h"

namespace {

[[noreturn]] void Overflow() {
    throw EOverflow(framework::kOverflowText);
}

int64_t Fit(__int128 v) {
    if (v > INT64_MAX || v < INT64_MIN) Overflow();
    return int64_t(v);
}

// n / d rounded to the nearest integer, exact half-way cases to even.
__int128 DivRound(__int128 n, __int128 d) {
    if (d < 0) {
        n = -n;
        d = -d;
    }
    __int128 q = n / d, r = n % d;
    __int128 twice = (r < 0 ? -r : r) * 2;
    if (twice > d || (twice == d && (q % 2 != 0))) q += (n < 0 ? -1 : 1);
    return q;
}

} // namespace

Currency Currency::FromDouble(double value) {
    double scaled = value * double(Scale);
    if (std::isnan(scaled) || scaled >= 9223372036854775808.0 || scaled < -9223372036854775808.0) Overflow();
    return FromRaw(int64_t(std::nearbyint(scaled)));
}

Currency Currency::FromInt64(int64_t units) {
    return FromRaw(Fit(__int128(units) * Scale));
}

int64_t Currency::Round() const {
    return int64_t(DivRound(FRaw, Scale));
}

Currency Currency::operator-() const {
    if (FRaw == INT64_MIN) Overflow();
    return FromRaw(-FRaw);
}
Currency Currency::operator+(Currency o) const {
    return FromRaw(Fit(__int128(FRaw) + o.FRaw));
}
Currency Currency::operator-(Currency o) const {
    return FromRaw(Fit(__int128(FRaw) - o.FRaw));
}
Currency Currency::operator*(Currency o) const {
    return FromRaw(Fit(DivRound(__int128(FRaw) * o.FRaw, Scale)));
}
Currency Currency::operator/(Currency o) const {
    if (o.FRaw == 0) {
        if (FRaw == 0) throw EInvalidOp(framework::kInvalidOpText);
        throw EZeroDivide(framework::kZeroDivideText);
    }
    return FromRaw(Fit(DivRound(__int128(FRaw) * Scale, o.FRaw)));
}
