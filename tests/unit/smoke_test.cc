/*
 * Checks three name signatures, that of the empty name included.
 */
#include <gtest/gtest.h>

#include "makefile/tables.h"

TEST(NameSignature, Examples) {
  EXPECT_EQ(vanto::NameSignature("ab"), 0x000C);
  EXPECT_EQ(vanto::NameSignature("MAKE"), 0x5021);
  EXPECT_EQ(vanto::NameSignature(""), 0);
}
