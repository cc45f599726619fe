#include "build/stamp_cache.h"

#include "build/stamp_read_ahead.h"

namespace vanto {

namespace {

// Fewer dependencies than this are not worth a batch.
constexpr size_t kBatchThreshold = 64;
// Stamps are asked for in chunks of this many, to keep the buffers small.
constexpr size_t kChunk = 4096;

}  // namespace

bool Stamps::HasReading(const FileNode& file) const {
  return file.ordinal < read_at_.size() && read_at_[file.ordinal] == generation_.value_;
}

void Stamps::Keep(const FileNode& file, const StampReading& reading) {
  if (file.ordinal >= read_at_.size()) {
    readings_.resize(tables_.file_count());
    read_at_.resize(tables_.file_count(), 0);
  }
  readings_[file.ordinal] = reading;
  read_at_[file.ordinal] = generation_.value_;
}

void Stamps::ReadChunk(std::vector<FileNode*>* wanted) {
  std::vector<const std::string*> paths;
  paths.reserve(wanted->size());
  for (const FileNode* file : *wanted) paths.push_back(&file->fname);
  std::vector<FileStamp> stamps(wanted->size());
  StatSideBySide(files_, files_.ParallelReaders(), paths, stamps.data());
  for (size_t i = 0; i < wanted->size(); ++i) {
    Keep(*(*wanted)[i], ReadingOf(stamps[i], utc_offset_));
  }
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
    stamps_.Keep(*stamps_.tables_.FileAt(first_file_ + i),
                 ReadingOf(stamp, stamps_.utc_offset_));
  });
}

void Stamps::Prefetch(const std::vector<FileNode*>& files) {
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
    Keep(*file, ReadingOf(files_.StatFile(name), utc_offset_));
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
