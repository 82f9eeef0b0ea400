#pragma once
// Reading one command's arguments from its argument object, in parameter
// order. The first failure is kept and every later reading does nothing, so a
// wrapper reads its list then checks once.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/db.h"
#include "json/json.h"
#include "shell/shell.h"

namespace calvorin::lib {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail);
std::string missing_key(std::string_view command, std::string_view key);
std::string state_not_managed(std::string_view field, std::string_view command);

class ArgReader {
 public:
  ArgReader(const shell::Call& call) : call_(call) {}

  bool failed() const { return error_.has_value(); }
  const std::string& error() const { return *error_; }

  std::shared_ptr<db::DbState> db();

  std::string text(const char* key);
  std::optional<std::string> opt_text(const char* key);
  bool boolean(const char* key);
  std::optional<bool> opt_boolean(const char* key);
  std::optional<std::uint64_t> opt_count(const char* key);
  std::int64_t id(const char* key);
  std::optional<std::int64_t> opt_id(const char* key);
  std::vector<std::uint8_t> bytes(const char* key);
  std::vector<json::Value> values(const char* key);

  template <class R>
  R record(const char* key) {
    R out{};
    if (const json::Value* v = required(key)) {
      auto r = json::from_value<R>(*v);
      if (r)
        out = std::move(r).value();
      else
        fail(key, r.error());
    }
    return out;
  }

 private:
  // nullptr when missing (the failure is then recorded) or already failed.
  const json::Value* required(const char* key);
  // nullptr when missing or null.
  const json::Value* optional(const char* key);
  void fail(const char* key, const std::string& detail);

  const shell::Call& call_;
  std::optional<std::string> error_;
};

// Readings of one JSON value by kind; the failure detail, or nothing.
std::optional<std::string> read_text(const json::Value& v, std::string& out);
std::optional<std::string> read_boolean(const json::Value& v, bool& out);
std::optional<std::string> read_count(const json::Value& v, std::uint64_t& out);
std::optional<std::string> read_id(const json::Value& v, std::int64_t& out);
std::optional<std::string> read_bytes(const json::Value& v, std::vector<std::uint8_t>& out);

}  // namespace calvorin::lib
