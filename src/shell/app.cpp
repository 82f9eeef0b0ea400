// The members of App that need no window system. Its first out-of-line
// virtual member is here, so its type information is emitted without GTK.
#include "shell/pdf_view.h"
#include "shell/shell.h"

namespace calvorin::shell {

std::unique_ptr<PdfView> App::create_pdf_view(const std::string&) {
  throw ShellError("aucune fenêtre dans cette application");
}

}  // namespace calvorin::shell
