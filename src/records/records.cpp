/*
 * Turns document lines into JSON text and back through the reader and writer derived for LineItem.
 */
#include "records/records.h"

namespace calvorin::records {

std::string write_line_items_json(const std::vector<LineItem>& items) {
  return json::to_text(items);
}

json::Result<std::vector<LineItem>> read_line_items_json(std::string_view text) {
  return json::from_text<std::vector<LineItem>>(text);
}

}  // namespace calvorin::records
