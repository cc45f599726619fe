// Reading stamps side by side with the build: one pool of helper threads
// that serves both the reading ahead while the makefiles are read and the
// batches of a long dependency list. The helpers start once enough stamps
// are queued to repay starting them and stay for the rest of the run. All
// reading goes through the file system's single stat; where a thread cannot
// be started, the caller's thread does the work.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/time_stamps.h"
#include "platform/file_system.h"

namespace vanto {

class StampReaders {
 public:
  // helpers: how many threads besides the caller's may read (0: the caller
  // reads everything itself, in Wait). Every time is made local by
  // utc_offset seconds.
  StampReaders(FileSystem& files, std::int32_t utc_offset, unsigned helpers)
      : files_(files), utc_offset_(utc_offset), helpers_(helpers) {}
  ~StampReaders();
  StampReaders(const StampReaders&) = delete;
  StampReaders& operator=(const StampReaders&) = delete;

  // Queues the reading of *path into *out. Both must stay in place, and the
  // name unchanged, until Wait returns.
  void Queue(const std::string* path, StampReading* out);

  // Reads what is still queued, the caller's thread from the back of the
  // queue while the helpers read from the front, and returns once every
  // queued reading is done.
  void Wait();

 private:
  struct Job {
    const std::string* path;
    StampReading* out;
  };
  // Jobs are handed to the helpers in bunches, to keep the locking rare.
  static constexpr size_t kBunch = 256;
  // Measured: with fewer names queued, starting a thread costs more than
  // it saves.
  static constexpr size_t kStartAt = 2048;
  // How many jobs a helper takes at once.
  static constexpr size_t kTake = 16;

  void HandOver();
  void StartHelpers();
  void Work();
  void Read(const Job& job) const { *job.out = ReadingOf(files_.StatFile(*job.path), utc_offset_); }

  FileSystem& files_;
  const std::int32_t utc_offset_;
  const unsigned helpers_;
  std::vector<Job> pending_;  // queued, not yet handed over
  bool no_threads_ = false;   // the system refused to start one
  std::vector<std::thread> threads_;

  std::mutex mutex_;
  std::condition_variable work_;  // for the helpers: jobs or the end
  std::condition_variable done_;  // for the caller: the helpers' jobs done
  // Handed over; the helpers take [next_, back_) from the front, the caller
  // in Wait from the back; what lies before next_ is dropped at the next
  // handing over. Guarded by mutex_, as are the two below.
  std::vector<Job> queue_;
  size_t next_ = 0;
  size_t back_ = 0;
  size_t in_hand_ = 0;  // jobs the helpers took and have not finished
  bool stopping_ = false;
};

}  // namespace vanto
