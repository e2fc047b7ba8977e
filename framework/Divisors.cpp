// Divisors of a count made from small primes (see Divisors.h).
#include "framework/Divisors.h"

#include <cstdint>

// Takes prime factors out of value, largest prime first, and multiplies them while the product
// stays below maxDevider, returning at once on equality; 12 with limit 10 takes 3, then 2, giving
// 6.
int GetMaxDevider(int value, int maxDevider) {
    static const int pdiv[] = {2, 3, 5, 7};
    int result = 1;
    int i = 3;
    while (value > 1 && i >= 0) {
        const int prime = pdiv[i];
        if (value % prime == 0) {
            const int64_t product = static_cast<int64_t>(result) * prime;
            if (product < maxDevider) {
                value /= prime;
                result = static_cast<int>(product);
                continue;
            }
            if (product == maxDevider) return static_cast<int>(product);
        }
        --i;
    }
    return result;
}
