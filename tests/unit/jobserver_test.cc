// Pools of job tokens of the real system, in each style it offers: a pool
// hands out as many tokens as it was made with and no more; a pool joined
// by the word it puts into MAKEFLAGS shares those tokens; a joined pool
// gives back what it holds when it goes; two pools of one process are apart;
// a name of no pool is not joined.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vanto {
namespace {

constexpr std::string_view kAuthWord = "--jobserver-auth=";

class JobServerTest : public ::testing::TestWithParam<JobServerStyle> {
 protected:
  std::unique_ptr<JobServer> Create(int tokens) {
    int error = 0;
    std::unique_ptr<JobServer> pool = processes_.CreateJobServer(tokens, GetParam(), &error);
    EXPECT_NE(pool, nullptr) << "error " << error;
    return pool;
  }

  // The pool that another make started by this one would join.
  std::unique_ptr<JobServer> Join(const JobServer& pool) {
    const std::string word = pool.MakeflagsWord();
    EXPECT_EQ(word.substr(0, kAuthWord.size()), kAuthWord);
    return processes_.JoinJobServer(std::string_view(word).substr(kAuthWord.size()));
  }

  // Takes every free token; how many there were.
  static int TakeAll(JobServer& pool) {
    int taken = 0;
    while (taken < 100 && pool.TryAcquire()) ++taken;
    return taken;
  }

  Processes& processes_ = SystemPlatform().processes;
};

TEST_P(JobServerTest, HandsOutItsTokensAndNoMore) {
  std::unique_ptr<JobServer> pool = Create(3);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(TakeAll(*pool), 3);
  EXPECT_FALSE(pool->TryAcquire());
  pool->Release();
  EXPECT_TRUE(pool->TryAcquire());
  EXPECT_FALSE(pool->TryAcquire());
  for (int i = 0; i < 3; ++i) pool->Release();
  EXPECT_EQ(TakeAll(*pool), 3);

  std::unique_ptr<JobServer> empty = Create(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(empty->TryAcquire());
}

TEST_P(JobServerTest, AJoinedPoolSharesTheTokensAndGivesBackWhatItHolds) {
  std::unique_ptr<JobServer> pool = Create(3);
  ASSERT_NE(pool, nullptr);
  std::unique_ptr<JobServer> joined = Join(*pool);
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(joined->MakeflagsWord(), "");
  EXPECT_TRUE(joined->TryAcquire());
  EXPECT_TRUE(joined->TryAcquire());
  EXPECT_EQ(TakeAll(*pool), 1);
  joined->Release();
  EXPECT_EQ(TakeAll(*pool), 1);
  EXPECT_FALSE(joined->TryAcquire());
  // Both tokens the pool took come back; the joined one holds all three.
  pool->Release();
  pool->Release();
  EXPECT_EQ(TakeAll(*joined), 2);
  EXPECT_FALSE(pool->TryAcquire());
  joined.reset();
  EXPECT_EQ(TakeAll(*pool), 3);
}

TEST_P(JobServerTest, TwoPoolsOfOneProcessAreApart) {
  std::unique_ptr<JobServer> one = Create(1);
  std::unique_ptr<JobServer> two = Create(2);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_NE(one->MakeflagsWord(), two->MakeflagsWord());
  std::unique_ptr<JobServer> joined = Join(*one);
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(TakeAll(*joined), 1);
  EXPECT_EQ(TakeAll(*two), 2);
}

TEST(JobServer, AWordThatNamesNoPoolIsNotJoined) {
  for (const char* auth : {"", "vanto_no_such_pool"}) {
    EXPECT_EQ(SystemPlatform().processes.JoinJobServer(auth), nullptr) << auth;
  }
}

INSTANTIATE_TEST_SUITE_P(Styles, JobServerTest,
                         ::testing::Values(JobServerStyle::kPipe, JobServerStyle::kFifo),
                         [](const ::testing::TestParamInfo<JobServerStyle>& style) {
                           return style.param == JobServerStyle::kPipe ? "Pipe" : "Fifo";
                         });

}  // namespace
}  // namespace vanto
