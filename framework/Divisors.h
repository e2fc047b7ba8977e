// Divisors of a count made from small primes.
#pragma once

// A divisor of value built from the primes 7, 5, 3, 2 (greedily) that stays
// below maxDevider, or equals it.
int GetMaxDevider(int value, int maxDevider);
