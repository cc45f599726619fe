/*
 * Checks how local times are packed into a 32-bit stamp, printed and traced, and how file times
 * become such stamps. The tests build up from packing and printing, through the conversion between
 * seconds and calendar fields, to stamps read from an in-memory system. Most of them reuse one
 * sample, 0x2A6241EF for 2001-03-02 08:15:30. kMaxNegTime is the stamp that means no time, and
 * several tests guard the line between it and a real time.
 */
#include "engine/time_stamps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"

namespace vanto {
namespace {

using test::At;

// PrintDatim writes to standard output, so the text has to be captured. GoogleTest allows one such
// capture at a time: do not call this while another is open.
std::string Printed(int level, Datim value) {
  ::testing::internal::CaptureStdout();
  PrintDatim(level, value);
  return ::testing::internal::GetCapturedStdout();
}

// The high half is the date, (2001 - 1980) << 9 | 3 << 5 | 2 = 0x2A62, and the low half the time,
// 8 << 11 | 15 << 5 | 30 / 2 = 0x41EF.
TEST(PackDatim, WorkedExample) {
  EXPECT_EQ(PackDatim(At(2001, 3, 2, 8, 15, 30)), static_cast<Datim>(0x2A6241EF));
  // Seconds are halved, rounded down.
  EXPECT_EQ(PackDatim(At(2001, 3, 2, 8, 15, 31)), static_cast<Datim>(0x2A6241EF));
}

// Seven bits of year reach from 1980 to 2107; a time outside packs to no time. The lowest stamp is
// 0x00210000 and not 0, since month and day count from 1.
TEST(PackDatim, Bounds) {
  EXPECT_EQ(PackDatim(At(1979, 12, 31, 23, 59, 59)), kMaxNegTime);
  EXPECT_EQ(PackDatim(At(2108, 1, 1, 0, 0, 0)), kMaxNegTime);
  EXPECT_EQ(PackDatim(At(1980, 1, 1, 0, 0, 0)), static_cast<Datim>(0x00210000));
  EXPECT_NE(PackDatim(At(2107, 12, 31, 23, 59, 58)), kMaxNegTime);
}

// 2044 is year 64 of the format, which sets the sign bit: the stamp is 0x80210000. As signed
// numbers such stamps sort before all earlier years, yet stay above kMaxNegTime (0x80000000)
// because month and day are at least 1.
TEST(PackDatim, LateYearsAreNegativeButAboveNoTime) {
  const Datim late = PackDatim(At(2044, 1, 1, 0, 0, 0));
  const Datim early = PackDatim(At(1980, 1, 1, 0, 0, 0));
  const Datim y2043 = PackDatim(At(2043, 12, 31, 23, 59, 58));
  EXPECT_LT(late, 0);
  EXPECT_LT(late, early);
  EXPECT_LT(late, y2043);
  EXPECT_GT(late, kMaxNegTime);
  EXPECT_EQ(Printed(0, late), "20440101000000");
  EXPECT_EQ(Printed(0, PackDatim(At(2107, 12, 31, 23, 59, 58))), "21071231235958");
}

// From level 2 on the hex value comes first. The two blanks after <maxnegtime> fill it to the 14
// columns of a printed time, which keeps trace lines aligned.
struct PrintCase {
  int level;
  Datim value;
  const char* text;
};

class PrintDatimTest : public ::testing::TestWithParam<PrintCase> {};

TEST_P(PrintDatimTest, Prints) { EXPECT_EQ(Printed(GetParam().level, GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintDatimTest,
    ::testing::Values(PrintCase{0, 0x2A6241EF, "20010302081530"},
                      PrintCase{1, 0x2A6241EF, "20010302081530"},
                      PrintCase{2, 0x2A6241EF, "2A6241EF=20010302081530"},
                      PrintCase{9, 0x2A6241EF, "2A6241EF=20010302081530"},
                      PrintCase{0, kMaxNegTime, "<maxnegtime>  "},
                      PrintCase{2, kMaxNegTime, "80000000=<maxnegtime>  "},
                      PrintCase{0, 0x00210000, "19800101000000"}));

TEST(PrintDatim, EndOfTheDay) {
  EXPECT_EQ(Printed(0, PackDatim(At(2001, 12, 31, 23, 59, 59))), "20011231235958");
}

struct CalendarCase {
  std::int64_t seconds;
  LocalTime time;
};

class CalendarTest : public ::testing::TestWithParam<CalendarCase> {};

TEST_P(CalendarTest, BothWays) {
  const LocalTime t = CalendarTime(GetParam().seconds);
  const LocalTime& want = GetParam().time;
  EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.second}),
            std::vector<int>({want.year, want.month, want.day, want.hour, want.minute,
                              want.second}));
  EXPECT_EQ(SecondsOf(want), GetParam().seconds);
}

// The rows cover a second before 1970, where division must round down, and the century rule: 2000
// has a February 29, 2100 has none.
INSTANTIATE_TEST_SUITE_P(Cases, CalendarTest,
                         ::testing::Values(CalendarCase{0, At(1970, 1, 1, 0, 0, 0)},
                                           CalendarCase{-1, At(1969, 12, 31, 23, 59, 59)},
                                           CalendarCase{983520930, At(2001, 3, 2, 8, 15, 30)},
                                           CalendarCase{951782400, At(2000, 2, 29, 0, 0, 0)},
                                           CalendarCase{4107542400, At(2100, 3, 1, 0, 0, 0)},
                                           CalendarCase{315532800, At(1980, 1, 1, 0, 0, 0)},
                                           CalendarCase{4354819199, At(2107, 12, 31, 23, 59, 59)},
                                           CalendarCase{-11670912000, At(1600, 3, 1, 0, 0, 0)}));

FileStamp StampAt(std::int64_t seconds, std::int32_t nanoseconds) {
  FileStamp stamp;
  stamp.readable = true;
  stamp.time_ok = true;
  stamp.modified.seconds = seconds;
  stamp.modified.nanoseconds = nanoseconds;
  return stamp;
}

TEST(ReadingOf, LocalTimeByTheOffsetGiven) {
  // 2001-03-02 07:15:30.25 UTC is 08:15:30 an hour east of Greenwich.
  const StampReading east = ReadingOf(StampAt(983520930 - 3600, 250000000), 3600);
  EXPECT_EQ(east.stamp.datim, static_cast<Datim>(0x2A6241EF));
  // The fine time ignores the offset and keeps the quarter second that the packed stamp drops.
  EXPECT_EQ(east.stamp.fine, (983520930 - 3600) * FineTime{1000000000} + 250000000);
  // An offset can carry a time into the next year, or before 1980.
  EXPECT_EQ(Printed(0, ReadingOf(StampAt(SecondsOf(At(2001, 12, 31, 23, 30, 0)), 0), 3600)
                           .stamp.datim),
            "20020101003000");
  // Before 1980 (or after 2107) the nearest stamp the format holds, with
  // the file's own fine time.
  const std::int64_t half_past = SecondsOf(At(1980, 1, 1, 0, 30, 0));
  // The offset moves this to 23:30 on 1979-12-31. PackDatim alone would give no time, and the file
  // would look missing, so the stamp is raised to the format's first one.
  const StampReading early = ReadingOf(StampAt(half_past, 0), -3600);
  EXPECT_EQ(Printed(0, early.stamp.datim), "19800101000000");
  EXPECT_EQ(early.stamp.fine, half_past * FineTime{1000000000});
  EXPECT_EQ(Printed(0, ReadingOf(StampAt(0, 0), 0).stamp.datim), "19800101000000");
  EXPECT_EQ(Printed(0, ReadingOf(StampAt(-86400, 0), 0).stamp.datim), "19800101000000");
  EXPECT_EQ(Printed(0, ReadingOf(StampAt(SecondsOf(At(2200, 1, 1, 0, 0, 0)), 0), 0).stamp.datim),
            "21071231235958");
  // 2^50 seconds is over 35 million years, far beyond a 16-bit year.
  EXPECT_EQ(Printed(0, ReadingOf(StampAt(std::int64_t{1} << 50, 0), 0).stamp.datim),
            "21071231235958");
}

class FileDatimTest : public ::testing::Test {
 protected:
  test::FakePlatform os;
};

TEST_F(FileDatimTest, ExistingFileGivesItsStamp) {
  os.AddFile("x.c", At(2001, 3, 2, 8, 15, 30), "abc");
  EXPECT_EQ(ReadStamp(os, 0, 0, "x.c").stamp.datim, static_cast<Datim>(0x2A6241EF));
}

TEST_F(FileDatimTest, NoTimeCases) {
  os.AddFile("locked", At(2001, 3, 2, 8, 15, 30));
  os.files["locked"].readable = false;
  os.AddFile("untimed", At(2001, 3, 2, 8, 15, 30));
  os.files["untimed"].time_ok = false;
  for (const char* name : {"missing", "locked", "untimed"}) {
    EXPECT_EQ(ReadStamp(os, 0, 0, name).stamp.datim, kMaxNegTime) << name;
  }
}

// An existing file is traced with size, type and stamp, a missing one with the stamp line alone.
// The call at level 8 adds nothing.
TEST_F(FileDatimTest, LevelNineLines) {
  os.AddFile("x.c", At(2001, 3, 2, 8, 15, 30), "abcd");
  ::testing::internal::CaptureStdout();
  ReadStamp(os, 0, 9, "x.c");
  ReadStamp(os, 0, 9, "gone");
  ReadStamp(os, 0, 8, "x.c");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "File size is 4\nFile type is 1\nDatim for 'x.c' is 2A6241EF=20010302081530\n"
            "Datim for 'gone' is 80000000=<maxnegtime>  \n");
}

// The trace shows the clock's 31 seconds unpadded, while the packed stamp holds 30.
TEST_F(FileDatimTest, CurrentTime) {
  os.now = At(2001, 3, 2, 8, 15, 31);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(CurrentDatim(os, 0), static_cast<Datim>(0x2A6241EF));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ::testing::internal::CaptureStdout();
  CurrentDatim(os, 9);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "DATIM = 2001/3/2 @ 8:15:31\nCurrent datim is 2A6241EF=20010302081530\n");
}

// The second argument is the number in brackets; the first sets the print level, so 2 adds the hex
// values. Names are padded to 20 columns but not cut, and no time compares as older than a real
// time.
TEST(TraceCompare, Layout) {
  const Datim t = 0x2A6241EF;
  ::testing::internal::CaptureStdout();
  TraceCompare(1, 1, "prog.exe", kMaxNegTime, "prog.obj", t);
  TraceCompare(1, 3, "a", t, "b", t);
  TraceCompare(2, 2, "a_name_longer_than_twenty", t, "b", kMaxNegTime);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[1] <maxnegtime>   prog.exe             < 20010302081530 prog.obj            \n"
            "[3] 20010302081530 a                    = 20010302081530 b                   \n"
            "[2] 2A6241EF=20010302081530 a_name_longer_than_twenty > "
            "80000000=<maxnegtime>   b                   \n");
}

}  // namespace
}  // namespace vanto
