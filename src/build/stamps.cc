#include "build/stamps.h"

#include "build/datim.h"
#include "driver/run.h"

namespace vanto {

namespace {

// Fewer dependencies than this are not worth a batch.
constexpr size_t kReadAheadThreshold = 64;
// Stamps are asked for in chunks of this many, to keep the buffers small.
constexpr size_t kChunk = 4096;

// Forgets every stamp read ahead; new ones belong to the current generation.
void DropReadAhead(Run& run) {
  std::vector<Run::ReadAhead>().swap(run.read_ahead);
  run.read_ahead_unused = 0;
  run.read_ahead_generation = run.process.file_generation;
}

// The stamp read ahead for a file, if it still holds.
const StampReading* ReadAheadFor(Run& run, const FileNode& file) {
  if (run.read_ahead_generation != run.process.file_generation) DropReadAhead(run);
  if (file.prefetched >= run.read_ahead.size()) return nullptr;
  const Run::ReadAhead& entry = run.read_ahead[file.prefetched];
  return entry.file == &file ? &entry.reading : nullptr;
}

void ReadChunk(Run& run, std::vector<FileNode*>* wanted) {
  std::vector<const std::string*> paths;
  paths.reserve(wanted->size());
  for (const FileNode* file : *wanted) paths.push_back(&file->fname);
  std::vector<FileStamp> stamps(wanted->size());
  run.os.StatFiles(paths, stamps.data());
  for (size_t i = 0; i < wanted->size(); ++i) {
    (*wanted)[i]->prefetched = static_cast<std::uint32_t>(run.read_ahead.size());
    run.read_ahead.push_back(Run::ReadAhead{(*wanted)[i], ReadingOf(stamps[i])});
  }
  run.read_ahead_unused += wanted->size();
  wanted->clear();
}

}  // namespace

void PrefetchStamps(Run& run, const std::vector<FileNode*>& files) {
  if (files.size() < kReadAheadThreshold) return;
  std::vector<FileNode*> wanted;
  auto want = [&](FileNode* file) {
    if (file->datim != kMaxNegTime || ReadAheadFor(run, *file) != nullptr) return;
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
  const StampReading* ahead = file == nullptr ? nullptr : ReadAheadFor(run, *file);
  if (ahead == nullptr) return FileDatim(run.os, level, name);
  const StampReading reading = *ahead;
  file->prefetched = UINT32_MAX;  // a stamp read ahead is used once
  if (--run.read_ahead_unused == 0) DropReadAhead(run);
  TraceReading(level, name, reading);
  return reading.datim;
}

Datim RereadStamp(Run& run, const std::string& name, Datim earlier, std::uint64_t generation) {
  if (generation == run.process.file_generation && run.settings.debug_level < 9) return earlier;
  return FileDatim(run.os, run.settings.debug_level, name);
}

void FilesMayHaveChanged(Run& run) { ++run.process.file_generation; }

}  // namespace vanto
