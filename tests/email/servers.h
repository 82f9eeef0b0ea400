/*
 * Runs the Python mail servers as a child process and exchanges data with them through files in a
 * temporary folder. The constructor waits up to 60 seconds for ready.json, which gives the ports,
 * certificate paths and login. Call ok() before the other getters, since info_ stays null after a
 * timeout. Received messages are files numbered from 1, so their count is also the name of the
 * last one: with three messages, last() reads 3.json.
 */
#pragma once
// The test mail servers of smtp_server.py, started for one test process.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "test_support.h"

namespace calvorin::testing {

class Servers {
 public:
  Servers() {
    proc_ = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/python3", "-W", "ignore", SMTP_SERVER_SCRIPT, dir_.path().string()},
        std::map<std::string, std::string>{});
    auto ready = dir_.path() / "ready.json";
    if (wait_until([&] { return fs::exists(ready); }, std::chrono::seconds(60)))
      info_ = nlohmann::json::parse(read_file(ready));
  }
  bool ok() const { return info_.is_object(); }
  std::uint16_t port(const std::string& name) const { return info_["ports"][name].get<std::uint16_t>(); }
  std::string ca() const { return info_["ca"]; }
  std::string other_ca() const { return info_["other_ca"]; }
  std::string user() const { return info_["user"]; }
  std::string password() const { return info_["password"]; }
  int received() const {
    int n = 0;
    for (auto& e : fs::directory_iterator(dir_.path()))
      if (e.path().extension() == ".json" && e.path().stem() != "ready") ++n;
    return n;
  }
  // The reading of the last message received.
  nlohmann::json last() const {
    return nlohmann::json::parse(read_file(dir_.path() / (std::to_string(received()) + ".json")));
  }

 private:
  // Declared before proc_, so the folder exists when the process starts and outlives it on
  // destruction.
  TempDir dir_;
  std::unique_ptr<Process> proc_;
  nlohmann::json info_;
};

}  // namespace calvorin::testing
