/*
 * Turns file and clock times into packed stamps that can be compared, and prints them for the
 * debug trace. A file's time passes from ReadStamp through ReadingOf, which shifts it to local
 * time, clamps it, splits it with CalendarTime and packs it with PackDatim; the clock's time is
 * already local and goes straight to PackDatim. The calendar arithmetic works on integers alone
 * and keeps no state.
 */
#include "engine/time_stamps.h"

#include <algorithm>
#include <cstdio>

namespace vanto {

// The DOS layout: years since 1980 in 7 bits, month 4, day 5, hour 5,
// minute 6, and seconds halved in 5 bits, so the resolution is 2 seconds.
Datim PackDatim(const LocalTime& t) {
  if (t.year < 1980 || t.year > 2107) return kMaxNegTime;
  const std::uint32_t packed =
      (static_cast<std::uint32_t>(t.year - 1980) << 25) |
      (static_cast<std::uint32_t>(t.month) << 21) | (static_cast<std::uint32_t>(t.day) << 16) |
      (static_cast<std::uint32_t>(t.hour) << 11) | (static_cast<std::uint32_t>(t.minute) << 5) |
      static_cast<std::uint32_t>(t.second / 2);
  // From 2044 on the year offset reaches 64 and sets the top bit, so the Datim is negative. Order
  // two stamps through DatimOrder, as TraceCompare does, not with a plain signed comparison.
  return static_cast<Datim>(packed);
}

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back, counted in 400-year eras that begin on the 1st of March.
std::int64_t DaysOf(std::int64_t year, std::int64_t month, std::int64_t day) {
  // January and February count with the year before, which puts a leap day at the very end of the
  // shifted year.
  year -= month <= 2 ? 1 : 0;
  // Rounds down for negative years too: -1 gives era -1, not 0.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  // (153 * m + 2) / 5 is the number of days before month m counted from March: 0 for March, 31 for
  // April, 61 for May.
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01, so that
  // 1970-01-01 yields 0.
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

LocalTime CalendarTime(std::int64_t seconds) {
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t rest = seconds % kSecondsPerDay;
  // Division truncates toward zero, so times before 1970 borrow a day: -1 becomes day -1 with
  // 86399 seconds, which is 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  // Takes the leap days out before dividing by 365. Day 1460, the 29th of February that ends year
  // 3, gives 1459 / 365 = 3; uncorrected it would give 4.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;  // 0 is March
  const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

  LocalTime t;
  t.year = static_cast<std::int16_t>(year >= 0 && year <= INT16_MAX ? year : 0);
  t.month = static_cast<std::uint8_t>(month);
  t.day = static_cast<std::uint8_t>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  t.hour = static_cast<std::uint8_t>(rest / 3600);
  t.minute = static_cast<std::uint8_t>(rest / 60 % 60);
  t.second = static_cast<std::uint8_t>(rest % 60);
  return t;
}

std::int64_t SecondsOf(const LocalTime& t) {
  return DaysOf(t.year, t.month, t.day) * kSecondsPerDay + t.hour * 3600 + t.minute * 60 +
         t.second;
}

StampReading ReadStamp(FileSystem& files, std::int32_t utc_offset, int debug_level,
                       const std::string& name) {
  const StampReading reading = ReadingOf(files.StatFile(name), utc_offset);
  TraceReading(debug_level, name, reading);
  return reading;
}

StampReading ReadingOf(const FileStamp& stamp, std::int32_t utc_offset) {
  StampReading reading;
  reading.readable = stamp.readable;
  reading.size = stamp.size;
  reading.type = stamp.type;
  // Clamped rather than cut to 16 bits: 65536 would otherwise turn into 0, which has a meaning of
  // its own.
  reading.error = static_cast<std::uint16_t>(std::clamp(stamp.error, 0, 0xFFFF));
  // Size, type and error are already filled in here; the stamp keeps its default value.
  if (!stamp.readable || !stamp.time_ok) return reading;
  // An existing file dated outside the years the packed form holds gets
  // the nearest stamp it holds: an old file from a package store (1970) is
  // older than any source, and one from the far future newer than any.
  constexpr std::int64_t kFirst = 315532800;   // 1980-01-01 00:00:00
  constexpr std::int64_t kLast = 4354819198;   // 2107-12-31 23:59:58
  const std::int64_t seconds = stamp.modified.seconds;
  const std::int64_t local = seconds + utc_offset;
  // The clamp comes after the offset because the limits are local times. It also keeps PackDatim
  // from returning kMaxNegTime for a file that has a time.
  reading.stamp.datim = PackDatim(CalendarTime(std::clamp(local, kFirst, kLast)));
  // Full-resolution times in nanoseconds fit in 64 bits for some 290 years
  // either side of 1970.
  constexpr std::int64_t kFineLimit = std::int64_t{1} << 33;
  // The fine time is built from the unshifted seconds, so utc_offset does not affect it. Beyond
  // the limit it keeps its default, as the product could overflow.
  if (seconds > -kFineLimit && seconds < kFineLimit) {
    reading.stamp.fine = seconds * 1000000000 + stamp.modified.nanoseconds;
  }
  return reading;
}

void TraceReading(int debug_level, const std::string& name, const StampReading& reading) {
  if (debug_level < 9) return;
  if (reading.readable) {
    std::printf("File size is %d\n", reading.size);
    std::printf("File type is %X\n", static_cast<unsigned>(reading.type));
  }
  std::printf("Datim for '%s' is ", name.c_str());
  PrintDatim(debug_level, reading.stamp.datim);
  std::printf("\n");
}

Datim CurrentDatim(FileSystem& files, int debug_level) {
  const LocalTime now = files.Now();
  if (debug_level >= 9) {
    std::printf("DATIM = %d/%d/%d @ %d:%d:%d\n", now.year, now.month, now.day, now.hour, now.minute,
                now.second);
  }
  // Unlike a file's time, the clock is not clamped: a year outside 1980 to 2107 gives kMaxNegTime.
  const Datim result = PackDatim(now);
  if (debug_level >= 9) {
    std::printf("Current datim is ");
    PrintDatim(debug_level, result);
    std::printf("\n");
  }
  return result;
}

void PrintDatim(int debug_level, Datim value) {
  // Unsigned, so that shifting a stamp from 2044 or later brings in no sign bits.
  const std::uint32_t v = static_cast<std::uint32_t>(value);
  if (debug_level >= 2) std::printf("%08lX=", static_cast<unsigned long>(v));
  if (value == kMaxNegTime) {
    std::printf("<maxnegtime>  ");
    return;
  }
  std::printf("%04d%02d%02d%02d%02d%02d", static_cast<int>((v >> 25) + 1980),
              static_cast<int>((v >> 21) & 0xF), static_cast<int>((v >> 16) & 0x1F),
              static_cast<int>((v >> 11) & 0x1F), static_cast<int>((v >> 5) & 0x3F),
              static_cast<int>((v & 0x1F) * 2));
}

void TraceCompare(int debug_level, int kind, const std::string& name1, Datim time1,
                  const std::string& name2, Datim time2) {
  std::printf("[%d] ", kind);
  PrintDatim(debug_level, time1);
  std::printf(" %-20s", name1.c_str());
  // Equality here is that of the packed values, so two files written within the same two seconds
  // can show "=" although their fine times differ.
  std::printf(time1 == time2                             ? " = "
              : DatimOrder(time1) < DatimOrder(time2) ? " < "
                                                      : " > ");
  PrintDatim(debug_level, time2);
  std::printf(" %-20s", name2.c_str());
  std::printf("\n");
}

}  // namespace vanto
