/*
 * Adds 1 to n in closed form; n * (n + 1) is even, so halving is exact.
 */
#include "facts.h"

int triangle(int n)
{
    return n * (n + 1) / 2;
}
