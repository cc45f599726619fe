/*
 * Prints one line per fact, each worked out from fixed arguments by a function declared in
 * facts.h.
 */
#include <stdio.h>

#include "facts.h"

int main(void)
{
    printf("primes below 1000: %d\n", count_primes_below(1000));
    printf("fibonacci(30): %ld\n", fibonacci(30));
    printf("gcd(1071, 462): %d\n", gcd(1071, 462));
    printf("collatz steps from 27: %d\n", collatz_steps(27));
    printf("triangle(100): %d\n", triangle(100));
    return 0;
}
