#pragma once
// The argument catalogue of the commands and the reading of one call's
// arguments from its argument object, in parameter order. The first failing
// parameter decides the refusal; nothing of a refused call reaches a body.
#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.h"
#include "json/json.h"
#include "shell/shell.h"

namespace calvorin::lib {

enum class Kind {
  db,           // the shared database state, not read from the payload
  app,          // the calling window's application handle
  text,
  opt_text,
  boolean,
  opt_boolean,
  opt_count,    // 0 .. 2^64-1
  id,           // signed 64-bit
  opt_id,
  bytes,        // array of 0..255
  montants,     // list of PaMontantTaux
  values,       // array of any values
  record,       // a record in its object or array form
};

// The kind's name as the catalogue prints it ("text", "opt_count", …).
std::string_view kind_name(Kind k);

using RecordReader = bool (*)(const json::Value& v, std::any& out, std::string& err);

template <class R>
bool read_record_any(const json::Value& v, std::any& out, std::string& err) {
  auto r = json::from_value<R>(v);
  if (!r) {
    err = r.error();
    return false;
  }
  out = std::move(r).value();
  return true;
}

struct Param {
  std::string_view key;
  Kind kind;
  RecordReader record = nullptr;
};

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail);
std::string missing_key(std::string_view command, std::string_view key);
std::string state_not_managed(std::string_view field, std::string_view command);

// The values of one call, in parameter order; absent optionals are empty.
class Args {
 public:
  db::DbState& db() const { return *db_; }
  shell::App& app() const { return *app_; }
  const std::string& text(std::size_t i) const { return std::any_cast<const std::string&>(v_[i]); }
  // The text moved out, for a body that keeps it: read it once only.
  std::string take_text(std::size_t i) const { return std::move(std::any_cast<std::string&>(v_[i])); }
  std::optional<std::string> opt_text(std::size_t i) const { return opt<std::string>(i); }
  bool boolean(std::size_t i) const { return std::any_cast<bool>(v_[i]); }
  std::optional<bool> opt_boolean(std::size_t i) const { return opt<bool>(i); }
  std::optional<std::uint64_t> opt_count(std::size_t i) const { return opt<std::uint64_t>(i); }
  std::int64_t id(std::size_t i) const { return std::any_cast<std::int64_t>(v_[i]); }
  std::optional<std::int64_t> opt_id(std::size_t i) const { return opt<std::int64_t>(i); }
  const std::vector<std::uint8_t>& bytes(std::size_t i) const {
    return std::any_cast<const std::vector<std::uint8_t>&>(v_[i]);
  }
  const std::vector<json::Value>& values(std::size_t i) const {
    return std::any_cast<const std::vector<json::Value>&>(v_[i]);
  }
  // The values moved out, like take_text.
  std::vector<json::Value> take_values(std::size_t i) const {
    return std::move(std::any_cast<std::vector<json::Value>&>(v_[i]));
  }
  template <class R>
  const R& record(std::size_t i) const {
    return std::any_cast<const R&>(v_[i]);
  }
  // The record moved out, like take_text.
  template <class R>
  R take_record(std::size_t i) const {
    return std::move(std::any_cast<R&>(v_[i]));
  }
  bool present(std::size_t i) const { return v_[i].has_value(); }
  std::size_t size() const { return v_.size(); }

 private:
  friend std::optional<std::string> read_args(const shell::Call&, std::span<const Param>, Args&);
  template <class T>
  std::optional<T> opt(std::size_t i) const {
    if (!v_[i].has_value()) return std::nullopt;
    return std::any_cast<T>(v_[i]);
  }
  std::shared_ptr<db::DbState> db_;
  shell::App* app_ = nullptr;
  mutable std::vector<std::any> v_;
};

// Reads every parameter in order; the refusal text of the first failure.
std::optional<std::string> read_args(const shell::Call& call, std::span<const Param> params, Args& out);

// Readings of one JSON value by kind; the failure detail, or nothing.
std::optional<std::string> read_text(const json::Value& v, std::string& out);
std::optional<std::string> read_boolean(const json::Value& v, bool& out);
std::optional<std::string> read_count(const json::Value& v, std::uint64_t& out);
std::optional<std::string> read_id(const json::Value& v, std::int64_t& out);
std::optional<std::string> read_bytes(const json::Value& v, std::vector<std::uint8_t>& out);

}  // namespace calvorin::lib
