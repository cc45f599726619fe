// Time stamps: a file's last-write time and the clock, both in local time
// and packed into one signed 32-bit DATIM, with their printed forms and the
// comparison trace line of the build engine.
#pragma once

#include <cstdint>
#include <string>

#include "makefile/datim.h"
#include "platform/file_system.h"

namespace vanto {

// Packs a local time; kMaxNegTime when it lies outside 1980 to 2107.
Datim PackDatim(const LocalTime& t);

// The calendar time of a count of seconds since 1970-01-01 00:00:00 (year
// 0 when it lies outside the years 0 to 32767), and back.
LocalTime CalendarTime(std::int64_t seconds);
std::int64_t SecondsOf(const LocalTime& t);

// What is kept of one reading of a file's stamp.
struct StampReading {
  Stamp stamp;
  std::int32_t size = 0;
  std::uint8_t type = 0;
  bool readable = false;
  // Why a name has no stamp: the file system's error number (those of
  // opening a file fit in 16 bits, which keeps a reading small), 0 when
  // the file's time itself is what cannot be had.
  std::uint16_t error = 0;
};

// What is kept of a file's stamp, its time made local by utc_offset
// seconds, and the level-9 lines that show a reading.
StampReading ReadingOf(const FileStamp& stamp, std::int32_t utc_offset);
void TraceReading(int debug_level, const std::string& name, const StampReading& reading);

// Reads the stamp of a file and shows the reading at level 9.
StampReading ReadStamp(FileSystem& files, std::int32_t utc_offset, int debug_level,
                       const std::string& name);

// The current local time.
Datim CurrentDatim(FileSystem& files, int debug_level);

// Prints the form yyyymmddhhmmss (at level 2 and above preceded by the
// value in hexadecimal and "="), without a newline.
void PrintDatim(int debug_level, Datim value);

// Prints "[kind] time1 name1 rel time2 name2".
void TraceCompare(int debug_level, int kind, const std::string& name1, Datim time1,
                  const std::string& name2, Datim time2);

}  // namespace vanto
