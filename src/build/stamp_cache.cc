#include "build/stamp_cache.h"

#include <algorithm>

#include "build/stamp_read_ahead.h"

namespace vanto {

namespace {

// Fewer dependencies than this are not worth a batch.
constexpr size_t kBatchThreshold = 64;
// Stamps are asked for in chunks of this many, to keep the buffers small.
constexpr size_t kChunk = 4096;

}  // namespace

Stamps::Stamps(FileSystem& files, const Settings& settings, FileGeneration& generation,
               NameTables& tables)
    : files_(files),
      settings_(settings),
      generation_(generation),
      tables_(tables),
      utc_offset_(files.UtcOffsetNow()),
      // Looking up a name costs mostly time in the kernel, so reading is
      // shared among the processors, up to four of them.
      readers_(std::make_unique<StampReaders>(files, utc_offset_,
                                              std::min(files.ParallelReaders(), 4u) - 1)) {}

Stamps::~Stamps() = default;

bool Stamps::HasReading(const FileNode& file) const {
  return file.ordinal < read_at_.size() && read_at_[file.ordinal] == generation_.value_;
}

StampReading* Stamps::Slot(const FileNode& file) {
  if (file.ordinal >= readings_.size()) readings_.GrowTo(tables_.file_count());
  return &readings_[file.ordinal];
}

void Stamps::MarkRead(size_t first, size_t end) {
  if (end > read_at_.size()) read_at_.resize(tables_.file_count(), 0);
  std::fill(read_at_.begin() + static_cast<std::ptrdiff_t>(first),
            read_at_.begin() + static_cast<std::ptrdiff_t>(end), generation_.value_);
}

void Stamps::ReadChunk(std::vector<FileNode*>* wanted) {
  for (FileNode* file : *wanted) readers_->Queue(&file->fname, Slot(*file));
  readers_->Wait();
  for (FileNode* file : *wanted) MarkRead(file->ordinal, file->ordinal + 1);
  wanted->clear();
}

Stamps::MakefileReadAhead::MakefileReadAhead(Stamps& stamps)
    : stamps_(stamps), first_file_(stamps.tables_.file_count()) {
  // Reading ahead pays only where a processor is free for it.
  if (stamps_.files_.ParallelReaders() < 2) return;
  reading_ = true;
  stamps_.tables_.OnNewFile(
      [this](FileNode* file) { stamps_.readers_->Queue(&file->fname, stamps_.Slot(*file)); });
}

Stamps::MakefileReadAhead::~MakefileReadAhead() {
  if (!reading_) return;
  stamps_.tables_.OnNewFile(nullptr);
  stamps_.readers_->Wait();
  // Nothing has run while the makefiles were read, so what the helpers
  // found still holds.
  stamps_.MarkRead(first_file_, stamps_.tables_.file_count());
}

void Stamps::Prefetch(std::span<FileNode* const> files) {
  if (files.size() < kBatchThreshold) return;
  if (queued_at_.size() < tables_.file_count()) queued_at_.resize(tables_.file_count(), 0);
  std::vector<FileNode*> wanted;
  auto want = [&](FileNode* file) {
    if (file->datim != kMaxNegTime || HasReading(*file)) return;
    if (queued_at_[file->ordinal] == generation_.value_) return;
    queued_at_[file->ordinal] = generation_.value_;
    wanted.push_back(file);
    if (wanted.size() == kChunk) ReadChunk(&wanted);
  };
  // The dependencies, and theirs in turn: making each dependency reads
  // those next.
  for (FileNode* file : files) {
    want(file);
    if (file->target == nullptr || file->datim != kMaxNegTime) continue;
    for (FileNode* dep : file->target->deps) want(dep);
  }
  if (!wanted.empty()) ReadChunk(&wanted);
}

StampReading Stamps::Read(FileNode* file, const std::string& name) {
  const int level = settings_.debug_level;
  if (file == nullptr) return ReadStamp(files_, utc_offset_, level, name);
  if (!HasReading(*file)) {
    *Slot(*file) = ReadingOf(files_.StatFile(name), utc_offset_);
    MarkRead(file->ordinal, file->ordinal + 1);
  }
  const StampReading& reading = readings_[file->ordinal];
  TraceReading(level, name, reading);
  return reading;
}

StampReading Stamps::Reread(FileNode* file, const std::string& name, const StampReading& earlier,
                            Moment taken) {
  if (file != nullptr || taken != generation_.value_) return Read(file, name);
  TraceReading(settings_.debug_level, name, earlier);
  return earlier;
}

}  // namespace vanto
