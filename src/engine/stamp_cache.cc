#include "engine/stamp_cache.h"

#include <algorithm>

#include "engine/stamp_read_ahead.h"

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

void Stamps::ReadChunk(std::vector<Wanted>* wanted) {
  for (const Wanted& w : *wanted) readers_->Queue(w.path, w.out);
  readers_->Wait();
  for (const Wanted& w : *wanted) *w.read_at = generation_.value_;
  wanted->clear();
}

Stamps::MakefileReadAhead::MakefileReadAhead(Stamps& stamps)
    : stamps_(stamps), first_file_(stamps.tables_.file_count()), started_(stamps.Now()) {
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
  // What the helpers found holds unless a command ran while the makefiles
  // were read ("!=").
  if (stamps_.Now() == started_) stamps_.MarkRead(first_file_, stamps_.tables_.file_count());
}

void Stamps::Prefetch(std::span<FileNode* const> files, const InferredNames& inferred) {
  if (files.size() < kBatchThreshold) return;
  const size_t count = tables_.file_count();
  if (queued_at_.size() < count) queued_at_.resize(count, 0);
  if (read_at_.size() < count) read_at_.resize(count, 0);
  std::vector<Wanted> wanted;
  auto take = [&](const std::string* path, StampReading* out, Moment* read_at) {
    wanted.push_back(Wanted{path, out, read_at});
    if (wanted.size() == kChunk) ReadChunk(&wanted);
  };
  auto want = [&](FileNode* file) {
    if (file->datim != kMaxNegTime || HasReading(*file)) return;
    if (queued_at_[file->ordinal] == generation_.value_) return;
    queued_at_[file->ordinal] = generation_.value_;
    take(&file->fname, Slot(*file), &read_at_[file->ordinal]);
  };
  auto want_name = [&](std::string name) {
    if (FileNode* file = tables_.LookupFile(name)) return want(file);
    auto& [key, named] = *named_.try_emplace(std::move(name)).first;
    if (named.read_at == generation_.value_ || named.queued_at == generation_.value_) return;
    named.queued_at = generation_.value_;
    take(&key, &named.reading, &named.read_at);
  };
  // The dependencies, theirs in turn, and what the suffix rules look at for
  // a dependency without commands: making each dependency reads those next.
  std::vector<std::string> names;
  for (FileNode* file : files) {
    want(file);
    if (file->datim != kMaxNegTime) continue;
    const Target* target = file->target;
    if (target != nullptr) {
      for (FileNode* dep : target->deps) want(dep);
    }
    if (!inferred || (target != nullptr && !target->cmds.empty())) continue;
    names.clear();
    inferred(*file, &names);
    for (std::string& name : names) want_name(std::move(name));
  }
  if (!wanted.empty()) ReadChunk(&wanted);
}

StampReading Stamps::Read(FileNode* file, const std::string& name) {
  const int level = settings_.debug_level;
  if (file == nullptr) {
    const auto it = named_.find(name);
    if (it == named_.end() || it->second.read_at != generation_.value_) {
      return ReadStamp(files_, utc_offset_, level, name);
    }
    TraceReading(level, name, it->second.reading);
    return it->second.reading;
  }
  if (file->phony) {
    // A name listed by .PHONY is made whenever it is reached, whatever the disk holds.
    const StampReading none;
    TraceReading(level, name, none);
    return none;
  }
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
