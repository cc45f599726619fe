/*
 * Turns file and clock times into packed stamps that fit one integer, and prints them for the
 * debug trace. A file's stamp goes from the file system through ReadingOf, which packs the time,
 * to TraceReading, which shows it at level 9. kMaxNegTime stands for "no time" throughout, both
 * when packing and when printing. PrintDatim undoes the packing, so its shifts and masks must
 * match those of PackDatim.
 */
#include "build/time_stamps.h"

#include <cstdio>

namespace vanto {

// The DOS layout: years since 1980 in 7 bits, month 4, day 5, hour 5,
// minute 6, and seconds halved in 5 bits, so the resolution is 2 seconds.
Datim PackDatim(const LocalTime& t) {
  // Seven bits hold 0 to 127, hence 1980 to 2107; other years count as having no time.
  if (t.year < 1980 || t.year > 2107) return kMaxNegTime;
  // For example, 2024-03-15 10:30:45 packs to 586F53D6 in hex: year 44, month 3, day 15, hour 10,
  // minute 30, and 22 for the seconds.
  const std::uint32_t packed =
      (static_cast<std::uint32_t>(t.year - 1980) << 25) |
      (static_cast<std::uint32_t>(t.month) << 21) | (static_cast<std::uint32_t>(t.day) << 16) |
      (static_cast<std::uint32_t>(t.hour) << 11) | (static_cast<std::uint32_t>(t.minute) << 5) |
      static_cast<std::uint32_t>(t.second / 2);
  return static_cast<Datim>(packed);
}

// Asks the file system on every call and keeps nothing.
Datim FileDatim(FileSystem& files, int debug_level, const std::string& name) {
  const StampReading reading = ReadingOf(files.StatFile(name));
  TraceReading(debug_level, name, reading);
  return reading.datim;
}

StampReading ReadingOf(const FileStamp& stamp) {
  StampReading reading;
  reading.readable = stamp.readable;
  reading.size = stamp.size;
  reading.type = stamp.type;
  // Without a usable time datim keeps its initial value, while size and type are still passed on.
  if (stamp.readable && stamp.time_ok) reading.datim = PackDatim(stamp.modified);
  return reading;
}

void TraceReading(int debug_level, const std::string& name, const StampReading& reading) {
  if (debug_level < 9) return;
  if (reading.readable) {
    std::printf("File size is %d\n", reading.size);
    std::printf("File type is %X\n", static_cast<unsigned>(reading.type));
  }
  std::printf("Datim for '%s' is ", name.c_str());
  PrintDatim(debug_level, reading.datim);
  std::printf("\n");
}

Datim CurrentDatim(FileSystem& files, int debug_level) {
  const LocalTime now = files.Now();
  if (debug_level >= 9) {
    // Shows the seconds as read, before packing halves them.
    std::printf("DATIM = %d/%d/%d @ %d:%d:%d\n", now.year, now.month, now.day, now.hour, now.minute,
                now.second);
  }
  const Datim result = PackDatim(now);
  if (debug_level >= 9) {
    std::printf("Current datim is ");
    PrintDatim(debug_level, result);
    std::printf("\n");
  }
  return result;
}

void PrintDatim(int debug_level, Datim value) {
  const std::uint32_t v = static_cast<std::uint32_t>(value);
  // From level 2 on the raw value comes first, in hex.
  if (debug_level >= 2) std::printf("%08lX=", static_cast<unsigned long>(v));
  // Tested before decoding, since this value holds no date fields.
  if (value == kMaxNegTime) {
    std::printf("<maxnegtime>  ");
    return;
  }
  // 586F53D6 prints as 20240315103044; the odd second was lost in packing.
  std::printf("%04d%02d%02d%02d%02d%02d", static_cast<int>((v >> 25) + 1980),
              static_cast<int>((v >> 21) & 0xF), static_cast<int>((v >> 16) & 0x1F),
              static_cast<int>((v >> 11) & 0x1F), static_cast<int>((v >> 5) & 0x3F),
              static_cast<int>((v & 0x1F) * 2));
}

// Prints at any level, so callers check for level 1 first. Kind is 1 for an explicit dependency, 2
// for a suffix rule about to be applied and 3 for one whose prerequisite calls for no build.
void TraceCompare(int debug_level, int kind, const std::string& name1, Datim time1,
                  const std::string& name2, Datim time2) {
  std::printf("[%d] ", kind);
  PrintDatim(debug_level, time1);
  std::printf(" %-20s", name1.c_str());
  std::printf(time1 == time2 ? " = " : time1 < time2 ? " < " : " > ");
  PrintDatim(debug_level, time2);
  std::printf(" %-20s", name2.c_str());
  std::printf("\n");
}

}  // namespace vanto
