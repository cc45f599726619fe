/* The facts that facts.c prints, one function per source file, so that a
   parallel build has several compiles to spread over its servers. */
#ifndef FACTS_H
#define FACTS_H

int count_primes_below(int limit);
long fibonacci(int n);
int gcd(int a, int b);
int collatz_steps(long start);
int triangle(int n);

#endif
