#pragma once
// The first PDF engine: the document printed by a hidden web view of our own
// shell, once the page is really ready (right document, parsed, fonts and
// images settled).
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "shell/shell.h"

namespace calvorin::pdf {

struct WebviewSuccess {
  std::filesystem::path output;
  double seconds = 0;     // from the start, lock wait included, to the window's end
  std::string mode;       // "chaîne" or "fichier"
  std::string remark;     // empty or the fonts-and-images remark
};

// The waits of the engine; tests shorten them.
struct WebviewLimits {
  std::chrono::milliseconds lock{std::chrono::seconds(200)};
  std::chrono::milliseconds window{std::chrono::seconds(20)};
  std::chrono::milliseconds request{std::chrono::seconds(10)};  // navigation and each probe
  std::chrono::milliseconds first_state{std::chrono::seconds(45)};
  std::chrono::milliseconds probing{std::chrono::seconds(55)};
  std::chrono::milliseconds resources{std::chrono::seconds(10)};
  std::chrono::milliseconds print{std::chrono::seconds(90)};
  std::chrono::milliseconds step{100};
};

inline constexpr std::size_t kInMemoryLimit = 1'500'000;

// The verified PDF at `output`, or the French cause.
std::variant<WebviewSuccess, std::string> print_with_webview2(shell::App& app, const std::string& html,
                                                               const std::filesystem::path& work_file,
                                                               const std::filesystem::path& output,
                                                               const std::string& token,
                                                               const std::string& expected_title,
                                                               const WebviewLimits& limits = {});

// The script run in the page to learn whether it is ready to print.
std::string probe_script(const std::string& token);

}  // namespace calvorin::pdf
