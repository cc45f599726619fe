/*
 * Slides a pair of neighbouring terms n times from 0 and 1; fibonacci(10) gives 55.
 */
#include "facts.h"

long fibonacci(int n)
{
    long a = 0, b = 1;
    for (int i = 0; i < n; ++i) {
        long next = a + b;
        a = b;
        b = next;
    }
    return a;
}
