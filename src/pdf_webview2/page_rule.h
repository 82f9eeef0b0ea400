#pragma once
// The page's own print rule (the CSS @page block: margins and the
// bottom-centre box) as the web view needs it: the web view lays sheets out
// with the margins of its page setup and draws no margin box, so the engine
// takes both from the page and applies them itself.
#include <optional>
#include <string>
#include <vector>

namespace calvorin::pdf {

struct FooterPart {
  enum Kind { text, page, pages } kind = text;
  std::string value;  // for text
};

struct PageFooter {
  std::vector<FooterPart> parts;
  // CSS values as the rule wrote them; empty when not set.
  std::string font_family, font_size, font_weight, font_style, color;
};

struct PageRule {
  // Millimetres. A page without a rule gets the browser's default margins.
  double top = 10.16, right = 10.16, bottom = 10.16, left = 10.16;
  std::optional<PageFooter> footer;
};

// The script that reads the rule from the page's style sheets; it answers a
// JSON text that `read_page_rule` reads.
std::string page_rule_script();
// The rule from the script's answer; defaults for anything unreadable.
PageRule read_page_rule(const std::string& answer);

// The script that makes the page lay out at the sheet's width between its
// margins: the web view otherwise lays a page out 1.25 times wider than the
// sheet's width in points and shrinks it to fit (a CSS pixel printed as 0.8
// point where the page means 0.75), so that text and columns would not fall
// where a browser puts them.
std::string sheet_width_script(const PageRule& rule);

// The text of the box on sheet `page` of `pages`.
std::string footer_text(const PageFooter& footer, int page, int pages);

// The script that turns the loaded page into `pages` blank sheets carrying
// only the bottom-centre box, laid out as a browser lays the margin box out
// (centred in the bottom margin, across the sheet between the side margins).
std::string footer_sheets_script(const PageRule& rule, int pages);

}  // namespace calvorin::pdf
