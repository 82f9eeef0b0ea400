#pragma once
// The shell's own facilities, reached by the pages as "plugin:{facility}|{cmd}"
// once the permission test has let the call through. Main thread only.
#include <functional>
#include <map>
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

  AppImpl& app_;
  std::map<std::string, std::unique_ptr<DragState>> drags_;
};

}  // namespace calvorin::shell
