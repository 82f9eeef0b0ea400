#include "lib/startup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <system_error>
#include <variant>

#include "commands/interface_storage.h"
#include "context/app_context.h"
#include "db/db.h"
#include "journal/journal.h"
#include "lib/dispatcher.h"
#include "lib/free_space.h"
#include "platform/platform.h"

namespace calvorin::lib {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // No clean-up of ours runs: the system releases the lock, the database and
  // the journal with the process.
  _exit(code);
}

void to_stderr(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

std::string database_failure_text(const std::string& db_path, const std::string& detail) {
  return "Calvorin n'a pas pu ouvrir sa base de donnees.\n\n"
         "Emplacement : " +
         db_path +
         "\n\n"
         "Detail : " +
         detail +
         "\n\n"
         "Que faire : fermez toute autre instance de Calvorin, puis relancez. Si le probleme persiste, renommez "
         "le fichier ci-dessus (ne le supprimez pas) et restaurez votre derniere sauvegarde depuis Parametres.";
}

std::string data_folder_failure_text(const std::string& dir, const std::string& reason) {
  return "Calvorin ne peut pas utiliser son dossier de données.\n\n"
         "Emplacement : " +
         dir +
         "\n\n"
         "Détail : " +
         reason +
         "\n\n"
         "Que faire : vérifiez que ce dossier existe, qu'il est bien un dossier accessible en écriture et que le "
         "disque n'est pas plein, puis relancez Calvorin.";
}

std::variant<OpenedDatabase, std::string> open_interface_storage(db::Connection conn) {
  auto db = std::make_shared<db::DbState>(std::move(conn));
  auto storage = commands::InterfaceStorage::open(db);
  if (auto* err = std::get_if<std::string>(&storage)) return *err;
  return OpenedDatabase{std::move(db), std::get<std::shared_ptr<commands::InterfaceStorage>>(std::move(storage))};
}

void manage_database(shell::App& app, OpenedDatabase opened) {
  app.at_exit([s = opened.storage] { s->flush(); });
  app.manage(std::move(opened.db));
  app.manage(std::move(opened.storage));
}

std::optional<std::string> manage_database(shell::App& app, db::Connection conn) {
  auto opened = open_interface_storage(std::move(conn));
  if (auto* err = std::get_if<std::string>(&opened)) return *err;
  manage_database(app, std::get<OpenedDatabase>(std::move(opened)));
  return std::nullopt;
}

std::optional<std::string> main_page_script(shell::App& app, const std::string& label, std::uint64_t& generation) {
  if (label != "main") return std::nullopt;
  auto storage = app.state<commands::InterfaceStorage>();
  if (!storage) return std::nullopt;
  std::uint64_t now = storage->generation();
  if (now == generation) return std::nullopt;
  generation = now;
  return storage->page_script();
}

shell::StoredValue main_page_value(shell::App& app, const std::string& label, const std::string& key) {
  if (label != "main") return {};
  auto storage = app.state<commands::InterfaceStorage>();
  shell::StoredValue out;
  if (storage) out.text = storage->value(key, out.ends, out.packed);
  return out;
}

std::shared_ptr<const std::vector<std::uint32_t>> main_page_value_ends(shell::App& app, const std::string& label,
                                                                       const std::string& key, std::uint64_t ends) {
  if (label != "main") return nullptr;
  auto storage = app.state<commands::InterfaceStorage>();
  return storage ? storage->element_ends(key, ends) : nullptr;
}

void setup_app(shell::App& app) {
  platform::startup_mark("setup-start");
  try {
    app.add_facility("updater");
    app.add_facility("process");
  } catch (const std::exception& e) {
    to_stderr(std::string("impossible d'ajouter une fonction de l'application : ") + e.what());
    end_process(101);
  }

  std::string why;
  auto dir = platform::app_data_dir("fr.calvorin.app", &why);
  if (!dir) {
    to_stderr("failed to resolve app data dir: " + why);
    end_process(101);
  }
  std::error_code ec;
  fs::create_directories(*dir, ec);  // a failure shows at the lock

  int lock_error = 0;
  switch (platform::acquire_instance_lock(*dir / "calvorin.lock", &lock_error)) {
    case platform::LockOutcome::acquired:
      break;
    case platform::LockOutcome::held_elsewhere:
      platform::show_error_box(kSingleInstanceText);
      end_process(0);
    case platform::LockOutcome::failed: {
      std::string text = data_folder_failure_text(dir->string(), platform::system_error_text(lock_error));
      to_stderr(text);
      platform::show_error_box(text);
      end_process(1);
    }
  }

  // A database file we may not write would open read-only and fail only at
  // the first change, reported as a full disk: it is said at once, as a
  // folder we may not write is.
  for (const char* name : {"calvorin.sqlite", "calvorin.sqlite-wal", "calvorin.sqlite-shm"}) {
    fs::path f = *dir / name;
    if (::access(f.c_str(), F_OK) != 0 || ::access(f.c_str(), W_OK) == 0) continue;
    std::string text = data_folder_failure_text(f.string(), platform::system_error_text(errno));
    to_stderr(text);
    platform::show_error_box(text);
    end_process(1);
  }

  platform::startup_mark("instance-locked");
  journal::set_path((*dir / "calvorin.log").string());
  journal::journal_log("INFO", "demarrage", std::string("Calvorin ") + kVersion + " \xE2\x80\x94 dossier " +
                                                 dir->string());

  // The instance is ours. The database opens on a thread of its own while
  // the web engine starts on the splash window's page; the main page loads
  // as soon as the interface's stored values are read (its first script
  // carries them), while the schema is brought up to date. Page calls wait
  // until this step has returned.
  platform::startup_mark("journal-opened");
  std::string db_path = (*dir / "calvorin.sqlite").string();
  std::promise<std::variant<OpenedDatabase, std::string>> promised;
  // Told to the main loop, which draws the splash window meanwhile.
  struct Reading {
    std::promise<std::variant<OpenedDatabase, std::string>>& promise;
    shell::App& app;
    void set_value(std::variant<OpenedDatabase, std::string> v) {
      promise.set_value(std::move(v));
      app.wake();
    }
  } reading{promised, app};
  auto read = promised.get_future();
  auto schema = std::async(std::launch::async, [db_path, &reading]() -> std::optional<std::string> {
    std::shared_ptr<db::DbState> db;
    try {
      auto opened = db::open_database(db_path);
      if (auto* err = std::get_if<std::string>(&opened)) {
        reading.set_value(*err);
        return std::nullopt;
      }
      auto storage = open_interface_storage(std::get<db::Connection>(std::move(opened)));
      if (auto* ok = std::get_if<OpenedDatabase>(&storage)) {
        db = ok->db;
        ok->storage->prepare_page_script();
        platform::startup_mark("storage-read");
      }
      reading.set_value(std::move(storage));
    } catch (const std::exception& e) {
      reading.set_value(std::string(e.what()));
      return std::nullopt;
    }
    if (!db) return std::nullopt;
    try {
      auto guard = db->lock();
      return db::init_schema(guard.connection());
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  });
  // The main window's view first; its page loads once the stored values are
  // read: at once when they already are, else after the splash window's
  // page has set the web process going.
  app.open_window("main", false);
  std::optional<std::variant<OpenedDatabase, std::string>> stored;
  auto take = [&] {
    stored = read.get();
    if (auto* opened = std::get_if<OpenedDatabase>(&*stored)) {
      app.manage(opened->storage);  // the main page's script is made of its values
      app.load_pages();
      platform::startup_mark("main-loading");
    }
  };
  auto ready = [&] { return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
  if (ready()) take();
  app.open_windows();
  if (!stored) {
    // The splash page loads and draws while the values are read; page
    // calls wait until this step returns.
    app.run_loop_until(ready);
    take();
  }

  std::string detail;
  if (auto* opened = std::get_if<OpenedDatabase>(&*stored)) {
    if (auto schema_err = schema.get()) {
      detail = *schema_err;
      // Closed before anything is shown.
      app.manage(std::shared_ptr<commands::InterfaceStorage>());
      stored = std::string();
    } else {
      manage_database(app, std::move(*opened));
      // The application is never destroyed, so the watch may keep it.
      app.manage(std::make_shared<FreeSpaceWatch>(*dir, kFreeSpaceCheckEvery, [&app](bool low, std::uint64_t n) {
        app.emit(kFreeSpaceEvent, nlohmann::json({{"low", low}, {"free_bytes", n}}));
      }));
      platform::startup_mark("setup-done");
      return;
    }
  } else {
    detail = std::get<std::string>(*stored);
  }
  std::string text = database_failure_text(db_path, detail);
  std::fputs(text.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  journal::journal_log("ERREUR", "base", text);
  platform::show_error_box(text);
  end_process(1);
}

int run(int argc, char** argv, const std::function<void(context::AppContext&)>& adjust_context) {
  shell::Builder builder;
  builder.facility("shell").facility("dialog").facility("fs");
  builder.invoke_handler(handle_call);
  // The catalogue's commands read their arguments straight from the message.
  builder.text_args([](const std::string& name) { return find_command(name) != nullptr; });
  builder.setup(setup_app);
  builder.page_script(main_page_script);
  builder.page_value(main_page_value);
  builder.page_value_ends(main_page_value_ends);

  std::unique_ptr<context::AppContext> ctx;
  auto outcome = platform::run_on_thread_with_stack(kContextStackBytes, [&] {
    ctx = std::make_unique<context::AppContext>(context::build_app_context());
    if (adjust_context) adjust_context(*ctx);
    // Only ever turns the checks off: no setting of the start can point
    // them elsewhere.
    if (const char* off = std::getenv(kNoUpdateCheck); off && std::string_view(off) == "1")
      ctx->updater.checks_off = true;
  });
  if (outcome == platform::ThreadOutcome::cannot_create) {
    to_stderr("unable to create thread with 8MiB stack");
    return 101;
  }
  if (outcome == platform::ThreadOutcome::failed || !ctx) {
    to_stderr("le contexte de l'application a échoué pendant sa création");
    return 101;
  }

  try {
    return builder.run(*ctx, argc, argv);
  } catch (const std::exception& e) {
    to_stderr(std::string("l'application ne peut pas démarrer : ") + e.what());
    return 101;
  }
}

}  // namespace calvorin::lib
