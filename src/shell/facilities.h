#pragma once
// The shell's own facilities, reached by the pages as "plugin:{facility}|{cmd}"
// once the permission test has let the call through. Main thread only.
//
// Arguments and answers, as the pages use them:
//   dialog|message {message, title?, kind?: "info"|"warning"|"error",
//                   okLabel?, cancelLabel?}        → label of the button pressed
//                   (closing the dialog counts as the cancel button)
//   dialog|open    {multiple?, directory?, title?, defaultPath?,
//                   filters?: [{name, extensions: ["pdf", …]}]}
//                                                  → null | path | [paths] (multiple)
//   dialog|save    {title?, defaultPath?, filters?} → null | path
//   shell|open     {path}                           → null; mail, telephone, http(s) only
//   event|listen   {event, handler} / event|unlisten {event}
//   event|emit     {event, payload} / event|emit_to {target, event, payload}
//   process|restart                                 → the program starts again
//   updater|info                                    → {checks, currentVersion}: whether checks may run
//   updater|check {timeout}                         → null | {rid, currentVersion, version, date, body, rawJson,
//                   systemInstall: the package manager installs it, no download is offered}
//   updater|download {onEvent, rid}                 → rid of the verified package; events
//                   {event: "Started", data: {contentLength}} then {event: "Progress", data: {chunkLength}}
//   updater|install {updateRid, bytesRid}           → null once the executable is replaced
//   resources|close {rid}                           → null
//   window|close, minimize, toggle_maximize, start_dragging, is_visible, …
// Events sent by the shell itself (callback receives {event, payload}):
//   "calvorin://drag-enter" {paths, position}, "calvorin://drag-over" {position},
//   "calvorin://drag-drop" {paths, position}, "calvorin://drag-leave" {}
//   "calvorin://download-finished" {path}, "calvorin://download-failed" {error}
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/internal.h"

namespace calvorin::shell {

struct FacilityCall {
  std::string name;  // "plugin:dialog|open"
  nlohmann::json args;
  std::string window;
  std::function<void(Reply)> respond;
};

class Facilities {
 public:
  explicit Facilities(AppImpl& app) : app_(app) {}
  void handle(FacilityCall call);
  // File drops on the view are reported to its page as events.
  void attach_view(WebKitWebView* view, const std::string& label);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);

  struct DragState {
    Facilities* owner = nullptr;
    std::string label;
    bool inside = false;
    bool want_drop = false;
    bool have_paths = false;
    std::vector<std::string> paths;
    guint leave_timer = 0;
    void owner_emit(const std::string& event, const nlohmann::json& payload);
  };

 private:
  void event(const std::string& cmd, FacilityCall& c);
  void dialog(const std::string& cmd, FacilityCall& c);
  void window(const std::string& cmd, FacilityCall& c);
  void app_info(const std::string& cmd, FacilityCall& c);
  void restart(FacilityCall& c);
  void updater(const std::string& cmd, FacilityCall& c);
  void release_resource(long rid);
  void set_download_folder(FacilityCall& c);

  AppImpl& app_;
  std::map<std::string, std::unique_ptr<DragState>> drags_;
  struct Updates;
  std::shared_ptr<Updates> updates_;
};

}  // namespace calvorin::shell
