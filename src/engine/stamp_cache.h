// Reading the stamps of the build engine's names. A name's file is read
// once for as long as no command or touch runs: the reading is kept with the
// name and stands in for later ones. Stamps may be read ahead of need: those
// of every file a makefile names, by helper threads while the makefiles are
// being read, and those of a long dependency list in one batch, which the
// same helpers share with the caller. See doc/design.md, "Stamps".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/time_stamps.h"
#include "makefile/settings.h"
#include "makefile/tables.h"
#include "platform/file_system.h"

namespace vanto {

class StampReaders;

// Counts what may have changed files or the current directory (commands,
// touches). One per process: nested runs share it.
class FileGeneration {
 public:
  void FilesMayHaveChanged() { ++value_; }

 private:
  friend class Stamps;
  std::uint32_t value_ = 1;
};

// The stamps of one run's names.
class Stamps {
 public:
  // A moment between changes: a reading taken then holds while no change
  // has come since.
  using Moment = std::uint32_t;

  // Takes the offset of local time in force now: the one offset of every
  // stamp of the run.
  Stamps(FileSystem& files, const Settings& settings, FileGeneration& generation,
         NameTables& tables);
  ~Stamps();
  Stamps(const Stamps&) = delete;
  Stamps& operator=(const Stamps&) = delete;

  // Reads ahead, while it lives, the stamps of the files that the run's
  // makefiles name; keeps what it read when it goes. Their stamps are not to
  // be read otherwise while it lives: the helpers write them in place.
  class MakefileReadAhead {
   public:
    explicit MakefileReadAhead(Stamps& stamps);
    ~MakefileReadAhead();
    MakefileReadAhead(const MakefileReadAhead&) = delete;
    MakefileReadAhead& operator=(const MakefileReadAhead&) = delete;

   private:
    Stamps& stamps_;
    bool reading_ = false;
    size_t first_file_ = 0;  // the files entered while it lives come after this many
    Moment started_ = 0;
  };

  // Appends to *names the names without files of their own whose stamps
  // making the file would read (those the suffix rules look at).
  using InferredNames = std::function<void(const FileNode& file, std::vector<std::string>* names)>;

  // Reads ahead the stamps of the files not yet made, of their own
  // dependencies and of the names inferred for them, when there are many.
  void Prefetch(std::span<FileNode* const> files, const InferredNames& inferred = nullptr);

  // The stamp of a name (file is its FileNode, or null when it has none).
  // The level-9 trace shows every reading, also one that was kept.
  StampReading Read(FileNode* file, const std::string& name);

  // The stamp of a name read again later. When no command or touch has run
  // since the earlier reading (taken at the moment given), that reading
  // still holds.
  StampReading Reread(FileNode* file, const std::string& name, const StampReading& earlier,
                      Moment taken);

  Moment Now() const { return generation_.value_; }
  FileGeneration& generation() { return generation_; }

 private:
  bool HasReading(const FileNode& file) const;
  // The place of a file's reading, made when there is none yet.
  StampReading* Slot(const FileNode& file);
  // The readings in the slots of files [first, end) hold from now on.
  void MarkRead(size_t first, size_t end);
  // A stamp to be read in a batch, and where to note that it was.
  struct Wanted {
    const std::string* path;
    StampReading* out;
    Moment* read_at;
  };
  void ReadChunk(std::vector<Wanted>* wanted);

  FileSystem& files_;
  const Settings& settings_;
  FileGeneration& generation_;
  NameTables& tables_;
  const std::int32_t utc_offset_;
  // The helpers that read stamps side by side with the engine.
  std::unique_ptr<StampReaders> readers_;
  // Readings by file ordinal, in blocks that stay in place as more are
  // added: the helpers write into them while the table grows.
  class ReadingTable {
   public:
    StampReading& operator[](size_t i) { return blocks_[i >> kShift][i & (kBlock - 1)]; }
    size_t size() const { return blocks_.size() * kBlock; }
    void GrowTo(size_t n) {
      while (size() < n) blocks_.push_back(std::make_unique<StampReading[]>(kBlock));
    }

   private:
    static constexpr size_t kShift = 10;
    static constexpr size_t kBlock = size_t{1} << kShift;
    std::vector<std::unique_ptr<StampReading[]>> blocks_;
  };

  // The last reading of each file, by file ordinal, and the moment it was
  // taken (0: none).
  ReadingTable readings_;
  std::vector<Moment> read_at_;
  // The moment each file was last queued for a batch, so that a name that
  // many targets share is queued once.
  std::vector<Moment> queued_at_;
  // Read ahead for names that have no file of their own, in place while
  // the map grows.
  struct NamedReading {
    StampReading reading;
    Moment read_at = 0;
    Moment queued_at = 0;
  };
  std::unordered_map<std::string, NamedReading> named_;
};

}  // namespace vanto
