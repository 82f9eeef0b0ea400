#pragma once
// The web view's PDF made whole with qpdf's library: the sheets' bottom
// boxes laid over their pages, fonts embedded twice kept once, and the
// application named as its creator.
#include <filesystem>
#include <optional>
#include <string>

namespace calvorin::pdf {

// The number of pages, or nothing when qpdf cannot read the file.
std::optional<int> pdf_page_count(const std::filesystem::path& pdf);

// Rewrites `pdf` in place: page i of `overlay` (when given) drawn over its
// page i, identical streams shared, /Creator set to the application's name.
// The failure text, the file then left as it was.
std::optional<std::string> finish_webview_pdf(const std::filesystem::path& pdf,
                                              const std::optional<std::filesystem::path>& overlay);

}  // namespace calvorin::pdf
