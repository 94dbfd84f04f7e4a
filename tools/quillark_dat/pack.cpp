#include "tools/quillark_dat/pack.h"

#include "datafiles/typed_value_writer.h"

namespace quillark::dat {

std::string PackDocument(const Document& document) {
  TypedValueWriter writer;
  writer.WriteCount(static_cast<int16_t>(document.columns.size()));
  for (const TypedValue& id : document.columns) writer.WriteValue(id);
  for (const auto& row : document.rows) {
    for (const TypedValue& value : row) writer.WriteValue(value);
  }
  return writer.Release();
}

}  // namespace quillark::dat
