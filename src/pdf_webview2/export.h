#pragma once
// The PDF export driver: one document's HTML to one verified A4 PDF at the
// path the interface chose, through the web view, else through an installed
// browser; journalled, with a diagnostics file when both fail.
#include <string>

#include "db/result.h"
#include "pdf_webview2/browser.h"
#include "pdf_webview2/webview.h"
#include "records/records.h"
#include "shell/shell.h"

namespace calvorin::pdf {

inline constexpr const char* kSansWebview = "CALVORIN_TEST_PDF_SANS_WEBVIEW2";
inline constexpr const char* kDiagnosticName = "calvorin-diagnostic-pdf.txt";
inline constexpr long long kSweepAgeSeconds = 21'600;
// Put in every printed document: a print loads the document and data:
// addresses only (its fonts and images travel inside it), never a script,
// the network or another local file.
inline constexpr const char* kPrintPolicyMeta =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; font-src data:; "
    "style-src 'unsafe-inline' data:; media-src data:; base-uri 'none'; form-action 'none'\">";

struct ExportLimits {
  WebviewLimits webview;
  BrowserLimits browser;
};

// The destination path, or the French sentence for the user. Without an
// application that has windows the web view is skipped.
db::Result<std::string, std::string> export_pdf(shell::App* app, const records::PdfExportInput& input,
                                                const ExportLimits& limits = {});

// The document without its <meta http-equiv> tags other than the content
// type and a security policy (a refresh would send the engine elsewhere).
std::string without_refresh(const std::string& html);
// The document as the engines print it: without refresh tags, a title when
// it has none, and the export's marker and the print policy in its head.
std::string prepare_html(const std::string& html, const std::string& expected_title, const std::string& token);
// The title the PDF must carry.
std::string expected_title_for(const std::string& html, const std::string& out_path);

}  // namespace calvorin::pdf
