#include "build/stamps.h"

#include "build/datim.h"
#include "driver/run.h"

namespace vanto {

namespace {

// Fewer dependencies than this are not worth a batch.
constexpr size_t kBatchThreshold = 64;
// Stamps are asked for in chunks of this many, to keep the buffers small.
constexpr size_t kChunk = 4096;

bool HasReadAhead(const Run& run, const FileNode& file) {
  return file.read_ahead_generation == run.process.file_generation;
}

void KeepReadAhead(Run& run, FileNode* file, const FileStamp& stamp) {
  file->read_ahead = ReadingOf(stamp);
  file->read_ahead_generation = run.process.file_generation;
}

void ReadChunk(Run& run, std::vector<FileNode*>* wanted) {
  std::vector<const std::string*> paths;
  paths.reserve(wanted->size());
  for (const FileNode* file : *wanted) paths.push_back(&file->fname);
  std::vector<FileStamp> stamps(wanted->size());
  run.os.StatFiles(paths, stamps.data());
  for (size_t i = 0; i < wanted->size(); ++i) KeepReadAhead(run, (*wanted)[i], stamps[i]);
  wanted->clear();
}

}  // namespace

MakefileStampReader::MakefileStampReader(Run& run)
    : run_(run), reader_(run.os.StartStampReader()), first_file_(run.tables.file_count()) {
  if (!reader_) return;
  run_.tables.OnNewFile([this](FileNode* file) { reader_->Add(&file->fname); });
}

MakefileStampReader::~MakefileStampReader() {
  if (!reader_) return;
  run_.tables.OnNewFile(nullptr);
  // Nothing has run while the makefiles were read, so what the reader
  // found still holds.
  reader_->Finish([this](size_t i, const FileStamp& stamp) {
    KeepReadAhead(run_, run_.tables.FileAt(first_file_ + i), stamp);
  });
}

void PrefetchStamps(Run& run, const std::vector<FileNode*>& files) {
  if (files.size() < kBatchThreshold) return;
  std::vector<FileNode*> wanted;
  auto want = [&](FileNode* file) {
    if (file->datim != kMaxNegTime || HasReadAhead(run, *file)) return;
    wanted.push_back(file);
    if (wanted.size() == kChunk) ReadChunk(run, &wanted);
  };
  // The dependencies, and theirs in turn: making each dependency reads
  // those next.
  for (FileNode* file : files) {
    want(file);
    if (file->target == nullptr || file->datim != kMaxNegTime) continue;
    for (FileNode* dep : file->target->deps) want(dep);
  }
  if (!wanted.empty()) ReadChunk(run, &wanted);
}

Datim ReadStamp(Run& run, FileNode* file, const std::string& name) {
  const int level = run.settings.debug_level;
  if (file == nullptr || !HasReadAhead(run, *file)) return FileDatim(run.os, level, name);
  file->read_ahead_generation = 0;  // a stamp read ahead is used once
  TraceReading(level, name, file->read_ahead);
  return file->read_ahead.datim;
}

Datim RereadStamp(Run& run, const std::string& name, Datim earlier, std::uint32_t generation) {
  if (generation == run.process.file_generation && run.settings.debug_level < 9) return earlier;
  return FileDatim(run.os, run.settings.debug_level, name);
}

void FilesMayHaveChanged(Run& run) { ++run.process.file_generation; }

}  // namespace vanto
