// DATIM: a local time stamp packed like the DOS date (high half) and time
// (low half) words, compared as a signed value. Two stamps within one
// two-second step are told apart by the files' full-resolution times.
#pragma once

#include <cstdint>

namespace vanto {

using Datim = std::int32_t;
constexpr Datim kMaxNegTime = INT32_MIN;  // no time: the file is absent

// The order of stamps: no time below every stamp, then 1980 to 2107 in
// calendar order. (The packed value read as signed would put 2044 to 2107,
// whose top bit is set, before 1980.) No real stamp packs to 0: its month
// is at least 1, so 0 orders just above no time and below every stamp.
constexpr std::int64_t DatimOrder(Datim d) {
  return d == kMaxNegTime ? -1 : static_cast<std::int64_t>(static_cast<std::uint32_t>(d));
}

// A file's last-write time at full resolution, in nanoseconds since 1970
// UTC; kNoFineTime when there is none (no file, or a time from the clock).
using FineTime = std::int64_t;
constexpr FineTime kNoFineTime = INT64_MIN;

// A stamp as decisions compare it: the packed DATIM first, and between
// equal DATIMs the full-resolution times, where both are known.
struct Stamp {
  Datim datim = kMaxNegTime;
  FineTime fine = kNoFineTime;
};

// The full-resolution time recorded, with the run's time, for a target that
// is made but shows no file for it (listed under -n, or .PHONY): it counts
// as newer than every file of the run's two-second step.
constexpr FineTime kMadeInThisRun = INT64_MAX;

}  // namespace vanto
