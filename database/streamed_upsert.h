// Rows stored by key through one statement for many rows.
//
// A `RowStream` stores rows into a recordset's table by its primary key as
// `Recordset::AddOrEdit` followed by `Update` stores each (an add holding
// the row's values and the defaults of the fields it leaves unset, or an
// edit of the fields it sets), but gathers them in chunks and runs one
// `INSERT ... SELECT ... ON CONFLICT DO UPDATE` over each chunk, reading
// the rows through a virtual table: the statement's life (preparing,
// opening its cursors on the table and its indexes, ending) is paid once
// per chunk instead of once per row.
//
// Exactness. A row's fields are the same `positions` for every row of the
// stream. A row one statement cannot store as the row-at-a-time path would
// is not taken (`Add` says so): one whose value a field refuses (that
// field keeps its value there) or whose key is Null. The caller stores it
// the row-at-a-time way, after `Flush`, and goes on streaming. Rows are
// stored in the order added, so a key given twice edits what its earlier
// row stored, and new records get the rowids single inserts would give.
// A chunk runs under a savepoint: when a row of it breaks a rule of the
// table, the whole chunk is undone and stored again one statement per row,
// which meets the same failure at the same row with every row before it
// stored. A failure of the engine itself (busy, I/O, full, out of memory)
// is thrown: a chunk is never retried over one.
//
// Lifetime. The stream belongs to one recordset, which must stay open and
// have no record being added or edited while the stream stores; one
// stream at a time per recordset.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "database/database.h"
#include "database/typed_value.h"

namespace quillark {

namespace engine_detail {
struct StreamChunk;
}  // namespace engine_detail

class RowStream {
 public:
  // True when a stream may store the fields at `positions` (field
  // positions, as `Field::position` gives them) of `recordset`'s table: it
  // may store by key (`CanAddOrEdit` on the primary key's fields says so),
  // `positions` begins with the primary key's fields in key order, and no
  // field comes twice. Throws as `CanAddOrEdit` throws.
  static bool CanStream(Recordset& recordset, const std::vector<int>& positions);

  // A stream into `recordset` of rows setting the fields at `positions`
  // (only where `CanStream` said true), running one statement per
  // `chunk_rows` rows (at least one).
  RowStream(Recordset& recordset, std::vector<int> positions, size_t chunk_rows);
  RowStream(const RowStream&) = delete;
  RowStream& operator=(const RowStream&) = delete;
  // Drops rows added since the last `Flush`, unstored.
  ~RowStream();

  // The row to fill before the next `Add`: one value per position. Its
  // values are what the last `Add` or `Flush` left there.
  std::vector<TypedValue>& row();

  // Takes the filled row into the chunk when one statement stores it
  // exactly, its values then unspecified; false, leaving `row()` as it was
  // filled, when it does not. Throws only what converting a value throws
  // other than a refusal.
  bool Add();

  // True when the chunk holds `chunk_rows` rows, and `Flush` is due.
  bool full() const;

  // Stores the rows added since the last flush, or throws what storing
  // them one statement each, in order, throws, with the rows before the
  // failing one stored (the engine's error when the engine fails, with
  // none of the chunk stored).
  void Flush();

 private:
  std::unique_ptr<engine_detail::StreamChunk> chunk_;
};

}  // namespace quillark
