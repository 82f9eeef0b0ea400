#pragma once
// A hidden web view of the application's own web context, made for printing
// one document to a PDF file. No GTK here: the PDF export drives it from its
// own threads; every web call runs on the main loop.
//
// Each request is posted to the main loop and returns at once: the shell's
// error text when the view is gone (nothing was posted), nothing otherwise.
// A posted request answers exactly once through `done`, on the main thread,
// or never when the view is destroyed first: `done` is then released
// without being called.
#include <functional>
#include <optional>
#include <string>

namespace calvorin::shell {

// Sheet margins in millimetres.
struct PrintMargins {
  double top = 0, right = 0, bottom = 0, left = 0;
};

class PdfView {
 public:
  virtual ~PdfView() = default;
  // ok with a text, or not ok with the failure text.
  using Answer = std::function<void(bool ok, const std::string& text)>;
  using FailureSink = std::function<void(const std::string& text)>;

  // Loads `html` with `base_url` as its address when given, else the page at
  // `url`. The page's own scripts never run and it loads nothing but itself
  // and data: addresses (the view's scripts below still run). Load failures and the end of the page's web process are reported
  // to `failures` from then on, as long as the view lives.
  virtual std::optional<std::string> load(std::optional<std::string> html, std::string url, std::string base_url,
                                          FailureSink failures, Answer done) = 0;
  // Runs the script in the page; answers its value as text (a string as it
  // is, anything else as JSON).
  virtual std::optional<std::string> run_script(std::string script, Answer done) = 0;
  // Prints the page on A4 paper, portrait, with these margins on every
  // sheet, backgrounds included, to the PDF file at `path`.
  virtual std::optional<std::string> print_to_pdf(std::string path, PrintMargins margins, Answer done) = 0;
  // Destroys the window on the main loop; later requests find it gone.
  virtual void destroy() = 0;
};

}  // namespace calvorin::shell
