// An index from names to the records that own them: open addressing over
// one array of (hash, record) slots, so a lookup costs one hash of the name
// and usually one probe, and entering a new name probes only once.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace vanto {

template <typename Record>
class NameIndex {
 public:
  static std::uint64_t Hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

  Record* Find(std::string_view name, std::uint64_t hash) const {
    if (slots_.empty()) return nullptr;
    return slots_[Probe(name, hash)].record;
  }

  // The record for the name, made by make_record() when there is none.
  template <typename MakeRecord>
  Record* FindOrAdd(std::string_view name, std::uint64_t hash, MakeRecord make_record) {
    if ((count_ + 1) * 8 > slots_.size() * 7) Grow();
    Slot& slot = slots_[Probe(name, hash)];
    if (slot.record == nullptr) {
      slot = Slot{hash, make_record()};
      ++count_;
    }
    return slot.record;
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    Record* record = nullptr;
  };

  // The slot that holds the name, or the empty slot where it would go.
  size_t Probe(std::string_view name, std::uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.record == nullptr || (slot.hash == hash && NameOf(*slot.record) == name)) return i;
    }
  }

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.record == nullptr) continue;
      size_t i = static_cast<size_t>(slot.hash) & mask;
      while (slots_[i].record != nullptr) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;  // a power of two in size, at most seven eighths full
  size_t count_ = 0;
};

}  // namespace vanto
