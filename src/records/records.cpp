#include "records/records.h"

namespace calvorin::records {

std::string write_line_items_json(const std::vector<LineItem>& items) {
  std::string out;
  out.reserve(items.size() * 64 + 2);
  json::write_into(out, items);
  return out;
}

json::Result<std::vector<LineItem>> read_line_items_json(std::string_view text) {
  return json::from_text<std::vector<LineItem>>(text);
}

}  // namespace calvorin::records
