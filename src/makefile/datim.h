// DATIM: a local time stamp packed like the DOS date (high half) and time
// (low half) words, compared as a signed value. Two stamps within one
// two-second step are told apart by the files' full-resolution times.
#pragma once

#include <cstdint>

namespace vanto {

using Datim = std::int32_t;
constexpr Datim kMaxNegTime = INT32_MIN;  // no time: the file is absent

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

}  // namespace vanto
