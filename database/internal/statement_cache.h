// The prepared INSERT and UPDATE statements of one cursor, by the set of
// fields a record writes.
//
// A cursor writes the fields that were set, so each distinct set needs its
// own statement. A release writes the same few sets over and over, but a
// file whose rows each have a different set of values refused could ask for
// a new set on every row; the cache therefore keeps the few sets used last
// and finalizes the least recently used beyond that, so that no input can
// grow the memory it takes.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "database/internal/sqlite_statement.h"

namespace quillark::engine_detail {

class StatementCache {
 public:
  // Enough for every set a well-formed release writes (one per table and
  // kind of change) with room for a few more.
  static constexpr size_t kCapacity = 8;

  // The statement for `fields` (a bit mask of field positions), or nullptr.
  // A statement found becomes the most recently used.
  sqlite3_stmt* Find(const std::vector<uint64_t>& fields) {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].first == fields) {
        std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i),
                    entries_.begin() + static_cast<std::ptrdiff_t>(i + 1));
        return entries_.front().second.get();
      }
    }
    return nullptr;
  }

  // Keeps `statement` for `fields` and returns it; when the cache is full
  // the least recently used statement is finalized first.
  // `fields` must have no statement yet (`Find` gave nullptr): each set
  // has one statement at most.
  sqlite3_stmt* Add(const std::vector<uint64_t>& fields, Statement statement) {
    assert(statement.get() != nullptr);
    assert(std::none_of(entries_.begin(), entries_.end(),
                        [&fields](const auto& entry) { return entry.first == fields; }));
    if (entries_.size() == kCapacity) entries_.pop_back();
    entries_.emplace(entries_.begin(), fields, std::move(statement));
    assert(entries_.size() <= kCapacity);
    return entries_.front().second.get();
  }

  // Finalizes every statement.
  void clear() { entries_.clear(); }

  size_t size() const { return entries_.size(); }

 private:
  // Most recently used first.
  std::vector<std::pair<std::vector<uint64_t>, Statement>> entries_;
};

}  // namespace quillark::engine_detail
