// DATIM: a local time stamp packed like the DOS date (high half) and time
// (low half) words, compared as a signed value.
#pragma once

#include <cstdint>

namespace vanto {

using Datim = std::int32_t;
constexpr Datim kMaxNegTime = INT32_MIN;  // no time: the file is absent

}  // namespace vanto
