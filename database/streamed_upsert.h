// Rows stored by key through one statement for many rows.
//
// A `RowStream` stores rows into a recordset's table by its primary key as
// `Recordset::AddOrEdit` followed by `Update` stores each (an add holding
// the row's values and the defaults of the fields it leaves unset, or an
// edit of the fields it sets), but through one `INSERT ... SELECT ... ON
// CONFLICT DO UPDATE` that reads the rows from a `RowSource` through a
// virtual table as it goes: the statement's life (preparing, opening its
// cursors on the table and its indexes, ending) is paid once, not once per
// row. Like the cursor's edit, a streamed edit leaves out the indexed
// fields it sets when the record already holds each of their values
// exactly and the schema makes that store the same
// (`IndexedFieldsKeptWhenUnchanged`), all or none, so that their index
// entries are not rewritten; a record holding another value in one of them
// is stored alone, every field written, and the rows go on after it.
//
// Exactness. A row's fields are the same `positions` for every row of the
// stream. A row one statement cannot store as the row-at-a-time path would
// ends the statement before it (`Store` says so): one whose value a field
// refuses (that field keeps its value there), whose key is Null, or that
// the source holds back itself. The caller stores it the row-at-a-time
// way and stores on. Rows are stored in the order read, so a key given
// twice edits what its earlier row stored, and new records get the rowids
// single inserts would give. When a row breaks a rule of the table, the
// statement ends there (SQLite's OR FAIL), with the rows before it stored
// and that row not: the same failure at the same row as a statement for
// each row. What the source throws ends the rows where it was thrown, the
// rows before stored, and is thrown on. A failure of the engine itself
// (busy, I/O, full, out of memory) is thrown as it comes; where SQLite
// gives up the transaction, the error says so.
//
// Lifetime. The stream belongs to one recordset, which must stay open and
// have no record being added or edited while the stream stores, and must
// not outlive it; one stream at a time per recordset.
#pragma once

#include <memory>
#include <vector>

#include "database/database.h"
#include "database/typed_value.h"

namespace quillark {

namespace engine_detail {
struct StreamState;
}  // namespace engine_detail

// Where a stream's rows come from, one at a time, while `RowStream::Store`
// runs. It may throw; see above. `Next` is given the row before as the
// stream leaves it once stored: the texts it took over are traded for
// others, whose buffers the source may read the next row into.
class RowSource {
 public:
  enum class Read {
    kRow,   // `row` holds the next row, one value per position
    kHeld,  // the next row is for the caller to store itself (`row` as it chooses)
    kEnd,   // no rows are left
  };
  virtual ~RowSource() = default;
  virtual Read Next(std::vector<TypedValue>& row) = 0;
  // The row `Next` gave last is taken into the statement (and stored,
  // unless it breaks a rule of the table).
  virtual void Taken() = 0;
};

class RowStream {
 public:
  // True when a stream may store the fields at `positions` (field
  // positions, as `Field::position` gives them) of `recordset`'s table: it
  // may store by key (`CanAddOrEdit` on the primary key's fields says so),
  // `positions` begins with the primary key's fields in key order, and no
  // field comes twice. Throws as `CanAddOrEdit` throws.
  static bool CanStream(Recordset& recordset, const std::vector<int>& positions);

  // A stream into `recordset` of rows setting the fields at `positions`,
  // only where `CanStream` said true. Throws the engine's error when SQLite
  // refuses the statement.
  RowStream(Recordset& recordset, std::vector<int> positions);
  RowStream(const RowStream&) = delete;
  RowStream& operator=(const RowStream&) = delete;
  ~RowStream();

  enum class Stop {
    kEnd,   // the source's rows are all stored
    kHeld,  // stored up to a row the statement did not take: `held_row()`
  };
  // Stores the source's rows, in order, through one statement, until
  // their end or a row it does not take. Throws as described above.
  Stop Store(RowSource& source);

  // The row the last `Store` stopped before, as the source read it.
  std::vector<TypedValue>& held_row();

 private:
  std::unique_ptr<engine_detail::StreamState> state_;
};

}  // namespace quillark
