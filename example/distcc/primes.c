/*
 * Counts primes by trial division, leaving out limit itself.
 */
#include "facts.h"

int count_primes_below(int limit)
{
    int count = 0;
    for (int n = 2; n < limit; ++n) {
        int prime = 1;
        /* A composite n has a divisor no larger than its square root. */
        for (int d = 2; d * d <= n; ++d) {
            if (n % d == 0) {
                prime = 0;
                break;
            }
        }
        count += prime;
    }
    return count;
}
