#pragma once
// The interface's local storage kept in the database: one row per key, the
// value as the page wrote it. The page holds its own synchronous copy (given
// to it by a script at document start); every write it makes comes here in
// order, lands in a memory copy at once and is persisted by one writer
// thread, which answers each write once the database holds it or refused it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "db/db.h"

namespace calvorin::commands {

inline constexpr const char* kInterfaceStorageTable = "interface_storage";

class InterfaceStorage {
 public:
  // Empty on success, else the failure sentence of the write.
  using Done = std::function<void(std::optional<std::string> error)>;

  // Creates the table when missing and reads every row; the French sentence
  // of the failure otherwise.
  static std::variant<std::shared_ptr<InterfaceStorage>, std::string> open(std::shared_ptr<db::DbState> db);
  ~InterfaceStorage();  // persists what is queued, then stops the writer
  InterfaceStorage(const InterfaceStorage&) = delete;
  InterfaceStorage& operator=(const InterfaceStorage&) = delete;

  // A key and its new text, or no text to remove it. Refused at once (done
  // called before returning) for an empty key.
  void write(std::string key, std::optional<std::string> value, Done done);

  // Blocks until every write queued so far has been answered.
  void flush();

  // Changes each time a write is queued.
  std::uint64_t generation() const;
  // The values as they will be once the queue is written.
  std::map<std::string, std::string> values() const;
  // The script given to our page at document start: it defines the page's
  // read-only view of every value, as JSON text of an object of strings.
  std::string page_script();
  // Builds that script ahead, off the main thread; the next page_script()
  // takes it when no write came in between.
  void prepare_page_script();

 private:
  explicit InterfaceStorage(std::shared_ptr<db::DbState> db);
  // A value is shared by the memory copy and the queue: a text of several
  // megabytes is not copied on the caller's thread.
  using Text = std::shared_ptr<const std::string>;
  struct Job {
    std::string key;
    Text value;  // null removes the key
    Done done;
  };
  void run();
  std::optional<std::string> persist(std::deque<Job>& batch);

  std::shared_ptr<db::DbState> db_;
  mutable std::mutex mu_;
  std::condition_variable wake_, idle_;
  std::map<std::string, Text> values_;
  std::deque<Job> queue_;
  std::uint64_t generation_ = 1;
  std::optional<std::string> prepared_;  // the page script of prepared_generation_
  std::uint64_t prepared_generation_ = 0;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread writer_;
};

// The page script of a set of values (exported for tests).
std::string interface_storage_script(const std::map<std::string, std::string>& values);

}  // namespace calvorin::commands
