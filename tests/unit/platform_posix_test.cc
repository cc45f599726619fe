// The POSIX platform layer against the real system: the environment as the
// program reads it stays the process environment, which commands inherit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace vanto {
namespace {

TEST(PosixEnvironment, ReadsWhatTheProcessEnvironmentHolds) {
  Environment& env = SystemPlatform().env;
  const char* path = std::getenv("PATH");
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(env.GetEnv("PATH"), std::optional<std::string>(path));
  EXPECT_EQ(env.GetEnv("VANTO_NO_SUCH_VARIABLE"), std::nullopt);
}

TEST(PosixEnvironment, ReadsBackEveryChangeAndPassesItOn) {
  Environment& env = SystemPlatform().env;
  (void)env.GetEnv("PATH");  // the variables have been read once
  for (const char* value : {"one", "two words", ""}) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(env.SetEnv("VANTO_ENV_TEST", value));
    const char* passed_on = std::getenv("VANTO_ENV_TEST");
    if (*value == '\0') {
      EXPECT_EQ(env.GetEnv("VANTO_ENV_TEST"), std::nullopt);
      EXPECT_EQ(passed_on, nullptr);
    } else {
      EXPECT_EQ(env.GetEnv("VANTO_ENV_TEST"), std::optional<std::string>(value));
      ASSERT_NE(passed_on, nullptr);
      EXPECT_STREQ(passed_on, value);
    }
  }
}

}  // namespace
}  // namespace vanto
