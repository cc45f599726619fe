// Reading stamps side by side with the build: one background thread that
// reads the stamps of names as they are queued, and a batch read split among
// the processors. Both use only the file system's single stat; where a
// thread cannot be started, the caller's thread does the work.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"

namespace vanto {

// Reads stamps on one thread of its own, in the order queued. Names are
// handed over in bunches to keep the locking rare. The thread starts only
// once a makefile has named enough files to repay starting it; below that,
// Finish reads them all. At the end the caller's thread reads from the back
// of the queue while the worker reads from the front, until they meet.
class BackgroundStampReader {
 public:
  explicit BackgroundStampReader(FileSystem& files) : files_(files) {}
  ~BackgroundStampReader();
  BackgroundStampReader(const BackgroundStampReader&) = delete;
  BackgroundStampReader& operator=(const BackgroundStampReader&) = delete;

  // Queues a file; the name must stay alive and unchanged until Finish.
  void Add(const std::string* path);
  // Reads what is left and hands over, on the caller's thread, the stamp of
  // every file queued: found(i, stamp) for the i-th.
  void Finish(const std::function<void(size_t, const FileStamp&)>& found);

 private:
  static constexpr size_t kBunch = 256;
  // Measured: with fewer names the thread costs more than it saves.
  static constexpr size_t kStartAt = 2048;

  void HandOver();
  void Work();

  FileSystem& files_;
  std::vector<const std::string*> pending_;  // queued, not yet handed over
  std::mutex mutex_;
  std::condition_variable wake_;
  // Handed over; the worker takes [next_, back_) from the front, and at the
  // end the caller from the back. All three guarded by mutex_.
  std::vector<const std::string*> queue_;
  size_t next_ = 0;
  size_t back_ = 0;
  bool finishing_ = false;        // guarded by mutex_
  std::deque<FileStamp> stamps_;  // the worker's until it is joined
  std::thread thread_;
  bool no_thread_ = false;  // the system refused to start one
};

// stamps[i] = the stamp of *paths[i], split among up to `readers` threads.
void StatSideBySide(FileSystem& files, unsigned readers,
                    const std::vector<const std::string*>& paths, FileStamp* stamps);

}  // namespace vanto
