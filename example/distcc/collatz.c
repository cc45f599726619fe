/*
 * Counts the halving and tripling steps that bring start, at least 1, down to 1; 6 takes 8.
 */
#include "facts.h"

int collatz_steps(long start)
{
    int steps = 0;
    for (long n = start; n != 1; ++steps)
        n = n % 2 == 0 ? n / 2 : 3 * n + 1;
    return steps;
}
