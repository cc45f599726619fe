/*
 * Writes a one-line greeting to standard output; name must be a terminated string.
 */
#include <stdio.h>

#include "greet.h"

void greet(const char *name)
{
    printf("Hello, %s!\n", name);
}
