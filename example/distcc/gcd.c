/*
 * Euclid's algorithm: (1071, 462) becomes (462, 147), (147, 21), then (21, 0), giving 21.
 */
#include "facts.h"

int gcd(int a, int b)
{
    while (b != 0) {
        int r = a % b;
        a = b;
        b = r;
    }
    return a;
}
