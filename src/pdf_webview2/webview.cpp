/*
 * Prints one HTML document to PDF through a hidden web view and returns either the result or a
 * French cause. A process-wide lock admits one export at a time, a detached thread creates the
 * window, and the calling thread then sends it requests one after another, blocking on a channel
 * for each answer. The order is fixed: load, probe until ready, read the print rule, set the
 * layout width, print, then reuse the same page for the footer sheets. Load failures arrive on a
 * separate channel that is polled between steps. The window is destroyed before the PDF is
 * finished and checked.
 */
#include "pdf_webview2/webview.h"

#include <atomic>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "pdf_webview2/channel.h"
#include "pdf_webview2/check.h"
#include "pdf_webview2/files.h"
#include "pdf_webview2/finish.h"
#include "pdf_webview2/identity.h"
#include "pdf_webview2/page_rule.h"
#include "shell/pdf_view.h"

namespace calvorin::pdf {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// One web-view export at a time in the whole process.
std::timed_mutex g_generation_lock;

// Also serves as a marker: the probing loop compares an answer's text with it to tell a closed
// window from a slow one, so no other failure may use the same words.
constexpr const char* kClosed = "la fenêtre de génération a été fermée prématurément";

// Rounds down: 1500 ms reads as 1, and a wait under one second reads as 0 in the messages.
long long whole_seconds(milliseconds d) { return std::chrono::duration_cast<std::chrono::seconds>(d).count(); }

using WindowMsg = std::variant<std::unique_ptr<shell::PdfView>, std::string>;

// Runs on its own detached thread so that the export can stop waiting if creation hangs. It sends
// back either the view or a failure text. `app` is used from that thread and must outlive it.
void build_pdf_window(shell::App* app, std::string label, std::shared_ptr<std::atomic<bool>> gave_up,
                      Channel<WindowMsg>::Sender window) {
  std::unique_ptr<shell::PdfView> view;
  try {
    view = app->create_pdf_view(label);
  } catch (const std::exception& e) {
    // The exception is turned into a message here because one leaving a thread's function would
    // end the process.
    window.send(std::string("fenêtre de génération impossible à créer (") + e.what() + ")");
    return;
  }
  // The export stopped waiting while the view was being created, so nobody will take it over and
  // it has to be destroyed here.
  if (gave_up->load()) {
    view->destroy();
    return;
  }
  // A refused send destroys the window with the message.
  window.send(std::move(view));
}

// What a request gave: with `ok` false, `text` holds the cause, ready to show to the user.
struct Answer {
  bool ok = false;
  std::string text;
};

// Posts one request and waits for its answer; the three ways of getting
// none become failure texts.
template <class Post>
Answer ask(Post&& post, milliseconds wait) {
  // `post` receives the callback that will carry the answer, and returns a text only when the
  // request could not be handed over. The sender is moved into that callback, so an answer
  // arriving after the wait has run out goes to this call's own channel and cannot be mistaken for
  // the answer to a later request.
  auto ch = Channel<Answer>::open();
  auto rx = std::move(ch.first);
  std::optional<std::string> unreachable =
      post([tx = std::move(ch.second)](bool ok, const std::string& text) { tx.send(Answer{ok, text}); });
  if (unreachable) return {false, "fenêtre de génération injoignable (" + *unreachable + ")"};
  Answer a;
  switch (rx.recv_for(wait, a)) {
    case Channel<Answer>::Got::value:
      return a;
    case Channel<Answer>::Got::closed:
      return {false, kClosed};
    case Channel<Answer>::Got::timed_out:
      break;
  }
  return {false, "pas de réponse de la vue web en " + std::to_string(whole_seconds(wait)) + " s"};
}

}  // namespace

// The script answers "autre" (the token's meta tag is absent or differs), "dom" (still parsing or
// loading), "ressources", "pret" or "erreur:" with a message. The first probe that finds fonts or
// images pending registers the promises and keeps its state in `window.__calvorinPdf`; later
// probes only read it. An image that fails to load counts as settled, so a broken picture does not
// hold up printing.
std::string probe_script(const std::string& token) {
  std::string tok;
  try {
    // Dumping as JSON gives a quoted, escaped literal that can be pasted into the script. `dump`
    // throws on invalid UTF-8.
    tok = nlohmann::json(token).dump();
  } catch (const std::exception&) {
    tok = "\"\"";
  }
  return "(function(){try{"
         "var m=document.querySelector('meta[name=\"calvorin-pdf\"]');"
         "if(!m||m.getAttribute('content')!==" + tok + ")return 'autre';"
         "if(document.readyState!=='complete')return 'dom';"
         // Nothing pending (fonts settled, images decoded): ready at once,
         // rather than one probe later when the promises have run.
         "if(!window.__calvorinPdf&&(!document.fonts||document.fonts.status==='loaded')&&"
         "Array.prototype.every.call(document.images,function(i){return i.complete;}))window.__calvorinPdf='pret';"
         "if(!window.__calvorinPdf){window.__calvorinPdf='ressources';var p=[];"
         "if(document.fonts&&document.fonts.ready)p.push(document.fonts.ready);"
         "Array.prototype.forEach.call(document.images,function(i){"
         "if(!i.complete)p.push(new Promise(function(r){i.addEventListener('load',r);i.addEventListener('error',r);}));"
         "else if(i.decode)p.push(i.decode().catch(function(){}));});"
         "Promise.allSettled(p).then(function(){window.__calvorinPdf='pret';});}"
         "return String(window.__calvorinPdf);"
         "}catch(e){return 'erreur:'+(e&&e.message!==undefined?e.message:String(e));}})()";
}

std::variant<WebviewSuccess, std::string> print_with_webview2(shell::App& app, const std::string& html,
                                                               const fs::path& work_file, const fs::path& output,
                                                               const std::string& token,
                                                               const std::string& expected_title,
                                                               const WebviewLimits& limits) {
  // Taken before the lock, so the reported duration includes the time spent queuing behind another
  // export.
  const auto started = Clock::now();
  std::unique_lock lock(g_generation_lock, std::defer_lock);
  if (!lock.try_lock_for(limits.lock)) return std::string("une génération précédente ne s'est pas terminée");

  // Shared with the builder thread, which may still be running after this function has returned.
  auto gave_up = std::make_shared<std::atomic<bool>>(false);
  auto wch = Channel<WindowMsg>::open();
  auto window_rx = std::move(wch.first);
  // Failing to start the thread ends the export (the lock goes with the
  // unwinding).
  std::thread(build_pdf_window, &app, "pdf-" + simple_uuid(), gave_up, std::move(wch.second)).detach();

  WindowMsg msg;
  auto got = window_rx.recv_for(limits.window, msg);
  if (got != Channel<WindowMsg>::Got::value) {
    // Tells the builder to destroy a window that turns up after this point.
    gave_up->store(true);
    return "la fenêtre de génération n'a pas été créée en " + std::to_string(whole_seconds(limits.window)) + " s";
  }
  if (auto* text = std::get_if<std::string>(&msg)) return *text;
  std::unique_ptr<shell::PdfView> view = std::move(std::get<0>(msg));

  // Early returns from here until the view is destroyed below go through `fail`, so that no hidden
  // window is left behind.
  auto fail = [&](std::string cause) -> std::variant<WebviewSuccess, std::string> {
    view->destroy();
    return cause;
  };

  // Navigation.
  auto fch = Channel<std::string>::open();
  auto failures = std::move(fch.first);
  const std::string url = files::file_url(work_file);
  std::error_code ec;
  // The error_code overload turns an unreadable folder into "absent" instead of an exception. The
  // file is required only above the in-memory limit: 1,500,000 bytes of HTML still go as a string,
  // 1,500,001 need the file.
  const bool work_exists = fs::exists(work_file, ec);
  const bool in_memory = html.size() <= kInMemoryLimit;
  if (!in_memory && !work_exists) return fail("fichier de travail absent (dossier temporaire inaccessible ?)");
  const std::string mode = in_memory ? "chaîne" : "fichier";
  Answer nav = ask(
      [&](shell::PdfView::Answer done) {
        // The failure callback stays with the view after navigation has been answered; what it
        // sends is picked up by the `try_recv` calls further down.
        return view->load(in_memory ? std::optional<std::string>(html) : std::nullopt, url, url,
                          [tx = std::move(fch.second)](const std::string& t) { tx.send(t); }, std::move(done));
      },
      limits.request);
  if (!nav.ok) return fail(nav.text);

  // Probing until the page is ready.
  const std::string script = probe_script(token);
  const auto probe_start = Clock::now();
  // Set by the first probe that answers "ressources", so the time allowed for fonts and images
  // does not include parsing.
  std::optional<Clock::time_point> resources_since;
  std::string remark;
  while (true) {
    // Checked before each probe, so a reported load failure gives its own cause instead of a vague
    // timeout later.
    if (auto f = failures.try_recv()) return fail(*f);
    Answer a = ask([&](shell::PdfView::Answer done) { return view->run_script(script, std::move(done)); },
                   limits.request);
    std::string state;
    if (a.ok) {
      state = a.text;
    } else if (a.text == kClosed) {
      return fail(a.text);
    } else {
      // One unanswered probe is not fatal, as a busy page may answer the next one. The text is
      // kept as the last state shown if time runs out.
      state = "sonde sans réponse : " + a.text;
    }
    const auto now = Clock::now();
    if (state == "pret") break;
    if (state == "ressources") {
      if (!resources_since) resources_since = now;
      // Slow fonts or images do not fail the export: it prints with what is there and says so in
      // the remark. This test comes before the general timeout, so it wins when both are due.
      if (now - *resources_since >= limits.resources) {
        remark = "polices ou images non chargées après " + std::to_string(whole_seconds(limits.resources)) +
                 " s : impression avec les polices disponibles";
        break;
      }
    }
    if (state.rfind("erreur:", 0) == 0) return fail("script de contrôle en erreur (" + first_chars(state.substr(7), 120) + ")");
    // With the default limits, a page that never reaches "ressources" fails at 45 s. One that
    // reaches it at 44 s may go on to 54 s, which is still inside the overall 55 s.
    bool timed_out = (!resources_since && now - probe_start >= limits.first_state) || now - probe_start >= limits.probing;
    if (timed_out) {
      std::string shown = state == "dom" ? "chargement en cours"
                          : state == "autre" ? "page vierge ou page d'erreur au lieu du document"
                                             : state;
      return fail("document non chargé après " + std::to_string(whole_seconds(limits.first_state)) +
                  " s (dernier état : " + shown + ")");
    }
    std::this_thread::sleep_for(limits.step);
  }

  // The page's print rule: the web view takes margins from its page setup
  // only and draws no margin box, so both come from the page.
  Answer rule_answer =
      ask([&](shell::PdfView::Answer done) { return view->run_script(page_rule_script(), std::move(done)); },
          limits.request);
  // An unanswered rule script is tolerated and gives the default margins with no footer, whereas a
  // failure to set the width below ends the export.
  const PageRule rule = rule_answer.ok ? read_page_rule(rule_answer.text) : PageRule{};
  Answer width = ask(
      [&](shell::PdfView::Answer done) { return view->run_script(sheet_width_script(rule), std::move(done)); },
      limits.request);
  if (!width.ok) return fail(width.text);
  auto print = [&](const fs::path& to, shell::PrintMargins margins) {
    return ask([&](shell::PdfView::Answer done) { return view->print_to_pdf(to.string(), margins, std::move(done)); },
               limits.print);
  };
  Answer printed = print(output, {rule.top, rule.right, rule.bottom, rule.left});
  if (!printed.ok) return fail(printed.text);
  // A load failure may have been reported while printing, in which case the file just written
  // cannot be relied on.
  if (auto f = failures.try_recv()) return fail(*f);

  // The bottom boxes: the same page turned into sheets that carry only them,
  // printed without margins and laid over the document's pages.
  std::optional<fs::path> footer;
  // Removes the footer file on every way out, success included. It refers to `footer` rather than
  // copying it, because the path is set only later, and does nothing while it is unset.
  struct Cleanup {
    std::optional<fs::path>& p;
    ~Cleanup() {
      std::error_code ec;
      if (p) fs::remove(*p, ec);
    }
  } cleanup{footer};
  if (rule.footer) {
    // The number of sheets comes from the printed PDF, since only the print decides where pages
    // break. The document must already be printed here: the next script replaces the page's
    // content.
    std::optional<int> pages = pdf_page_count(output);
    if (!pages || *pages < 1) return fail("PDF illisible après impression");
    Answer sheets = ask(
        [&](shell::PdfView::Answer done) {
          return view->run_script(footer_sheets_script(rule, *pages), std::move(done));
        },
        limits.request);
    if (!sheets.ok || sheets.text != "ok")
      return fail("pied de page impossible à préparer (" + first_chars(sheets.text, 120) + ")");
    // For example "rapport.pdf" gets "rapport-pied.pdf" beside it.
    footer = output.parent_path() / (output.stem().string() + "-pied.pdf");
    Answer boxes = print(*footer, {});
    if (!boxes.ok) return fail(boxes.text);
    if (auto f = failures.try_recv()) return fail(*f);
  }
  view->destroy();
  // Needs the footer file still on disk; `cleanup` deletes it only when the function returns.
  if (auto problem = finish_webview_pdf(output, footer)) return *problem;
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  // Released before the check, so the next export need not wait for it. The duration above leaves
  // the check out too.
  lock.unlock();
  if (auto refusal = check_produced_pdf(output, expected_title)) return "PDF produit mais invalide : " + *refusal;
  return WebviewSuccess{output, seconds, mode, remark};
}

}  // namespace calvorin::pdf
