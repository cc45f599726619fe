#include "build/stamp_cache.h"

#include "build/stamp_read_ahead.h"

namespace vanto {

namespace {

// Fewer dependencies than this are not worth a batch.
constexpr size_t kBatchThreshold = 64;
// Stamps are asked for in chunks of this many, to keep the buffers small.
constexpr size_t kChunk = 4096;

}  // namespace

bool Stamps::HasReadAhead(const FileNode& file) const {
  return file.ordinal < ahead_at_.size() && ahead_at_[file.ordinal] == generation_.value_;
}

void Stamps::KeepReadAhead(const FileNode& file, const FileStamp& stamp) {
  if (file.ordinal >= ahead_at_.size()) {
    ahead_.resize(tables_.file_count());
    ahead_at_.resize(tables_.file_count(), 0);
  }
  ahead_[file.ordinal] = ReadingOf(stamp);
  ahead_at_[file.ordinal] = generation_.value_;
}

void Stamps::ReadChunk(std::vector<FileNode*>* wanted) {
  std::vector<const std::string*> paths;
  paths.reserve(wanted->size());
  for (const FileNode* file : *wanted) paths.push_back(&file->fname);
  std::vector<FileStamp> stamps(wanted->size());
  StatSideBySide(files_, files_.ParallelReaders(), paths, stamps.data());
  for (size_t i = 0; i < wanted->size(); ++i) KeepReadAhead(*(*wanted)[i], stamps[i]);
  wanted->clear();
}

Stamps::MakefileReadAhead::MakefileReadAhead(Stamps& stamps)
    : stamps_(stamps), first_file_(stamps.tables_.file_count()) {
  // Reading ahead pays only where a processor is free for it.
  if (stamps_.files_.ParallelReaders() < 2) return;
  reader_ = std::make_unique<BackgroundStampReader>(stamps_.files_);
  stamps_.tables_.OnNewFile([this](FileNode* file) { reader_->Add(&file->fname); });
}

Stamps::MakefileReadAhead::~MakefileReadAhead() {
  if (!reader_) return;
  stamps_.tables_.OnNewFile(nullptr);
  // Nothing has run while the makefiles were read, so what the reader
  // found still holds.
  reader_->Finish([this](size_t i, const FileStamp& stamp) {
    stamps_.KeepReadAhead(*stamps_.tables_.FileAt(first_file_ + i), stamp);
  });
}

void Stamps::Prefetch(const std::vector<FileNode*>& files) {
  if (files.size() < kBatchThreshold) return;
  std::vector<FileNode*> wanted;
  auto want = [&](FileNode* file) {
    if (file->datim != kMaxNegTime || HasReadAhead(*file)) return;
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

Datim Stamps::Read(FileNode* file, const std::string& name) {
  const int level = settings_.debug_level;
  if (file == nullptr || !HasReadAhead(*file)) return FileDatim(files_, level, name);
  ahead_at_[file->ordinal] = 0;  // a stamp read ahead is used once
  TraceReading(level, name, ahead_[file->ordinal]);
  return ahead_[file->ordinal].datim;
}

Datim Stamps::Reread(const std::string& name, Datim earlier, Moment taken) {
  if (taken == generation_.value_ && settings_.debug_level < 9) return earlier;
  return FileDatim(files_, settings_.debug_level, name);
}

}  // namespace vanto
