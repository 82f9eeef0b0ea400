#pragma once
// The second PDF engine: an installed Chromium-family browser run headless
// with its print-to-PDF switch, up to three times with fewer options.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace calvorin::pdf {

struct BrowserAttemptReport {
  std::string cause;                  // the first reason met
  std::vector<std::string> attempts;  // one entry per step or attempt
  std::string browser;                // full path, empty when none was found
  bool timed_out = false;
  bool wrong_page = false;
};

// Time limit of each attempt, in the order "new", "legacy", "minimal".
struct BrowserLimits {
  std::chrono::milliseconds limit[3] = {std::chrono::seconds(90), std::chrono::seconds(60),
                                        std::chrono::seconds(60)};
};

// The browser this machine offers: vendor installations first, then the
// program names on PATH, Edge first. Nothing when none exists.
std::optional<std::filesystem::path> find_browser();

// Nothing when a verified PDF is at `out`; the report otherwise.
std::optional<BrowserAttemptReport> print_with_headless_browser(bool work_file_written, const std::string& file_url,
                                                                const std::filesystem::path& out,
                                                                const std::string& expected_title,
                                                                const std::filesystem::path& profile,
                                                                const BrowserLimits& limits = {});

// The browser's error output shortened for the report: two lines at most,
// log prefixes in brackets dropped.
std::string error_summary(const std::string& captured);

}  // namespace calvorin::pdf
