// The updater facility: the page asks for a check, a download and an
// install; the network and file work runs on its own thread and answers the
// page from there (answers and events reach the page on the main thread).
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "shell/facilities.h"
#include "updater/installation.h"
#include "updater/updater.h"

namespace calvorin::shell {

namespace fs = std::filesystem;

// Serves the page's update commands as a chain in which each step's answer feeds the next. A check
// stores the release it found and answers with a number; a download turns that number into a
// verified package file and answers with a second number; an install uses up the second one. One
// counter issues both kinds, so a number names a release or a package, never both. The mutex
// guards the counter and both maps, which the detached threads share with the calling thread.
struct Facilities::Updates {
  std::mutex mu;
  long next_rid = 1;
  std::map<long, updater::Release> releases;
  std::map<long, fs::path> packages;
};

namespace {

// Without a cache directory, the packages go under the system's temporary directory, in a folder
// named by the application's identifier.
fs::path download_dir(const context::AppContext& ctx) {
  auto cache = platform::app_cache_dir(ctx.identifier, nullptr);
  return (cache ? *cache : fs::temp_directory_path() / ctx.identifier) / "mises-a-jour";
}

constexpr const char* kChecksOff =
    "Les vérifications de mises à jour sont désactivées pour cette session (CALVORIN_NO_UPDATE_CHECK=1).";

}  // namespace

// A number matches at most one of the two maps, and an unknown one changes nothing. Releasing a
// package also deletes its file; a failed deletion is ignored and the entry still goes.
void Facilities::release_resource(long rid) {
  if (!updates_) return;
  std::lock_guard lock(updates_->mu);
  updates_->releases.erase(rid);
  if (auto it = updates_->packages.find(rid); it != updates_->packages.end()) {
    std::error_code ec;
    fs::remove(it->second, ec);
    updates_->packages.erase(it);
  }
}

void Facilities::updater(const std::string& cmd, FacilityCall& c) {
  if (!updates_) updates_ = std::make_shared<Updates>();
  // The threads copy this pointer, so the maps and their mutex last as long as the slowest of
  // them.
  auto state = updates_;
  const context::AppContext& ctx = *app_.ctx;
  auto respond = c.respond;

  if (cmd == "info") return respond(Reply::success({{"checks", !ctx.updater.checks_off}, {"currentVersion", ctx.version}}));

  if (cmd == "check") {
    if (ctx.updater.checks_off) return respond(Reply::failure(kChecksOff));
    long timeout = c.args.value("timeout", 30000L);
    // An out-of-range value falls back to the default instead of the nearest bound: 0 and 700000
    // both become 30000, while 600000 is kept.
    if (timeout <= 0 || timeout > 600000) timeout = 30000;
    std::vector<std::string> endpoints = ctx.updater.endpoints;
    std::string current = ctx.version;
    fs::path exe = app_.exe_path;
    std::thread([=] {
      auto r = updater::check(endpoints, current, std::chrono::milliseconds(timeout));
      if (!r) return respond(Reply::failure(r.error()));
      // Two levels of result: a failed check was answered above, while a successful one that found
      // no release answers null.
      if (!r.value()) return respond(Reply::success(nullptr));
      const updater::Release& rel = *r.value();
      // The system's package manager installs it: the page offers no download.
      bool by_system = !exe.empty() && updater::installed_by_system(exe);
      long rid;
      {
        std::lock_guard lock(state->mu);
        rid = state->next_rid++;
        // The download takes the address, signature and version from this copy; the page sends
        // back only the number.
        state->releases[rid] = rel;
      }
      respond(Reply::success({{"rid", rid},
                              {"currentVersion", rel.current_version},
                              {"version", rel.version},
                              {"date", rel.pub_date.empty() ? nlohmann::json(nullptr) : nlohmann::json(rel.pub_date)},
                              {"body", rel.notes},
                              {"rawJson", rel.raw},
                              {"systemInstall", by_system}}));
    }).detach();
    return;
  }

  if (cmd == "download") {
    // A missing number becomes -1, which the counter, starting at 1, does not issue, so the lookup
    // fails.
    long rid = c.args.value("rid", -1L);
    std::string on_event = c.args.value("onEvent", std::string());
    std::optional<updater::Release> rel;
    {
      std::lock_guard lock(state->mu);
      // Copied under the lock, so releasing the number during the download does not disturb it.
      if (auto it = state->releases.find(rid); it != state->releases.end()) rel = it->second;
    }
    if (!rel) return respond(Reply::failure("La mise à jour demandée n'est plus disponible : relancez la vérification."));
    // Read before the thread starts, so an unreadable key is reported before anything is
    // downloaded.
    auto key = updater::read_public_key(ctx.updater.pubkey);
    if (!key) return respond(Reply::failure(key.error()));
    fs::path dir = download_dir(ctx);
    std::string window = c.window;
    AppImpl* app = &app_;
    auto emit = [app, on_event](const nlohmann::json& message) {
      if (!on_event.empty()) app->emit(on_event, message);
    };
    fs::path exe = app_.exe_path;
    std::thread([=, key = key.value()] {
      if (!exe.empty() && updater::installed_by_system(exe))
        return respond(Reply::failure(std::string(updater::kSystemInstallText)));
      auto file = updater::download(
          rel->url, dir, [&](std::optional<std::uint64_t> n) {
            emit({{"event", "Started"}, {"data", {{"contentLength", n ? nlohmann::json(*n) : nlohmann::json(nullptr)}}}});
          },
          [&](std::uint64_t n) { emit({{"event", "Progress"}, {"data", {{"chunkLength", n}}}}); });
      if (!file) return respond(Reply::failure(file.error()));
      // The file gets a number only after this check; a rejected one is deleted, and neither
      // "Finished" nor a number is sent.
      if (auto ok = updater::verify_file(file.value(), rel->signature, key, rel->version); !ok) {
        std::error_code ec;
        fs::remove(file.value(), ec);
        return respond(Reply::failure(ok.error()));
      }
      emit({{"event", "Finished"}, {"data", nullptr}});
      long bytes_rid;
      {
        std::lock_guard lock(state->mu);
        // After one check that answered 1, the first download answers 2.
        bytes_rid = state->next_rid++;
        state->packages[bytes_rid] = file.value();
      }
      respond(Reply::success(bytes_rid));
    }).detach();
    return;
  }

  if (cmd == "install") {
    long bytes_rid = c.args.value("bytesRid", -1L);
    std::optional<fs::path> package;
    {
      std::lock_guard lock(state->mu);
      if (auto it = state->packages.find(bytes_rid); it != state->packages.end()) package = it->second;
    }
    if (!package) return respond(Reply::failure("Le paquet de mise à jour n'est plus disponible : relancez le téléchargement."));
    if (app_.exe_path.empty()) return respond(Reply::failure("L'emplacement du programme est inconnu : la mise à jour ne peut pas être installée."));
    fs::path target = app_.exe_path;
    std::thread([=] {
      auto r = updater::install(*package, target);
      if (!r) return respond(Reply::failure(r.error()));
      {
        std::lock_guard lock(state->mu);
        // Reached only on success: after a failed install the entry stays, so the page can try
        // again with the same number.
        state->packages.erase(bytes_rid);
      }
      std::error_code ec;
      fs::remove(*package, ec);
      respond(Reply::success(nullptr));
    }).detach();
    return;
  }

  respond(Reply::failure("Command plugin:updater|" + cmd + " not found"));
}

}  // namespace calvorin::shell
