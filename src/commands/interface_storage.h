#pragma once
// The interface's local storage kept in the database: each key's value as
// the page wrote it, stored as consecutive pieces of a few kilobytes, so a
// change of one record rewrites its piece, not a list of tens of megabytes
// (the view "interface_storage" joins them back into one text per key).
// The page holds its own synchronous copy (given to it by a script at
// document start); every write it makes comes here in order, lands in a
// memory copy at once and is persisted by one writer thread, which answers
// each write once the database holds it or refused it.
// The writer has its own connection to the database file: a value of many
// megabytes being written never holds the commands' lock, and a command
// never holds up a write (the journal lets both read at once; two writes
// only wait for each other's commit).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "db/db.h"

namespace calvorin::commands {

inline constexpr const char* kInterfaceStorageTable = "interface_storage";  // the view of whole values
// A stored piece is cut near this length (and never longer than twice it).
inline constexpr std::size_t kStoragePieceBytes = 2048;
// From this length on, a value is not carried by the page script: the page
// reads it from the core when it first needs it, so tens of megabytes never
// go through the engine's script parser at each start.
inline constexpr std::size_t kDeferredValueBytes = 64 * 1024;

// One stored piece of a value: its place in the key's order and its length
// in bytes.
struct StoredPiece {
  std::int64_t pos;
  std::size_t bytes;
};

class InterfaceStorage {
 public:
  // Empty on success, else the failure sentence of the write.
  using Done = std::function<void(std::optional<std::string> error)>;

  // Creates the table and its view when missing (converting the older table
  // of whole values in one transaction) and reads every value; the French
  // sentence of the failure otherwise.
  static std::variant<std::shared_ptr<InterfaceStorage>, std::string> open(std::shared_ptr<db::DbState> db);
  ~InterfaceStorage();  // persists what is queued, then stops the writer
  InterfaceStorage(const InterfaceStorage&) = delete;
  InterfaceStorage& operator=(const InterfaceStorage&) = delete;

  // A key and its new text, or no text to remove it. Refused at once (done
  // called before returning) for an empty key.
  void write(std::string key, std::optional<std::string> value, Done done);

  // Many keys at once (a restore): persisted in one transaction, in order
  // with the other writes, so the database holds all of them or none. When
  // the transaction fails, the memory copy of these keys goes back to what
  // it held before, unless a later write changed one. Refused at once, with
  // nothing queued, when a key is empty.
  using Entry = std::pair<std::string, std::optional<std::string>>;
  void write_all(std::vector<Entry> entries, Done done);

  // Replaces the UTF-16 units [begin, end) of the key's value by text;
  // length is the new value's length in UTF-16 units. Refused at once, the
  // value unchanged, when the key or any of these does not match the value
  // held; after a refusal the key takes no change but a whole value, the
  // sender's later changes being made on a value we do not hold.
  void modify(std::string key, std::int64_t begin, std::int64_t end, std::string_view text, std::int64_t length,
              Done done);

  // Blocks until every write queued so far has been answered.
  void flush();

  // Runs f on the writer's connection while no write is under way (tests:
  // to make the writer's writes fail as on a full or read-only disk).
  void with_writer_connection(const std::function<void(db::Connection&)>& f);
  // Whether the writer has a connection of its own (false for a database
  // with no file, which one connection alone can see).
  bool writer_has_own_connection() const { return own_.get() != nullptr; }

  // Changes each time a write is queued.
  std::uint64_t generation() const;
  // The values as they will be once the queue is written.
  std::map<std::string, std::string> values() const;
  // The fingerprint (value_fingerprint) of a key's value as held once the
  // writes queued so far are written, in the order of the calls; none when
  // the key has no value, or its last change was refused (the sender does
  // not hold what we hold).
  std::optional<std::string> fingerprint(const std::string& key) const;
  // One of them, shared (not copied); null when the key has none.
  std::shared_ptr<const std::string> value(const std::string& key) const;
  // The same, with the number naming that very text when its element ends
  // (list_element_ends) are known (else 0): the page asks for them with it.
  std::shared_ptr<const std::string> value(const std::string& key, std::uint64_t& ends_serial) const;
  // The same, with that text compressed (gzip_text) when it was made as its
  // ends were found (else null): the page's engine takes a scheme's answer
  // a few kilobytes at a time, and tens of megabytes came in thousands of
  // pieces.
  std::shared_ptr<const std::string> value(const std::string& key, std::uint64_t& ends_serial,
                                           std::shared_ptr<const std::string>& packed) const;
  // The element ends of the text named by serial, while they are the key's
  // last ones counted; null otherwise (the page then finds them itself).
  std::shared_ptr<const std::vector<std::uint32_t>> element_ends(const std::string& key, std::uint64_t serial) const;
  // The script given to our page at document start: it defines the page's
  // read-only view of every value shorter than kDeferredValueBytes, as pairs
  // of key and text, and names the keys of the longer ones with the
  // fingerprint of each.
  std::string page_script();
  // Builds that script ahead, off the main thread; the next page_script()
  // takes it when no write came in between.
  void prepare_page_script();
  // Counts ahead, on the writer's thread as it starts, the UTF-16 length of
  // each value of kDeferredValueBytes or more: the first span of a run then
  // does not count tens of megabytes while the page waits for its answer.
  // A list's element ends are found in the same turn: the page's first write
  // of a long list then needs no walk over its text on the page's thread.
  // Each value's gzip form is made in that turn too (see value).
  void learn_lengths();

 private:
  explicit InterfaceStorage(std::shared_ptr<db::DbState> db);
  // A value is shared by the memory copy and the queue: a text of several
  // megabytes is not copied on the caller's thread.
  using Text = std::shared_ptr<const std::string>;
  // The keys of one write_all, with their values before and after it.
  struct Group {
    std::map<std::string, Text> before, after;
  };
  struct Job {
    std::string key;
    Text value;  // null removes the key
    Done done;
    std::optional<std::string> refusal;  // a change refused, answered in its turn
    std::shared_ptr<const Group> group;  // on the last job of a write_all
    // For a span, the bytes it left unchanged at the start and at the end
    // of the value before it; none for a whole value.
    std::optional<std::pair<std::size_t, std::size_t>> kept = std::nullopt;
  };
  void queue(std::string key, Text value, Done done,
             std::optional<std::pair<std::size_t, std::size_t>> kept = std::nullopt);  // with mu_ held
  void revert(const Group& group);  // a write_all that failed
  void run();
  std::optional<std::string> persist(std::deque<Job>& batch);
  void checkpoint();
  void checkpoints();  // the checkpointer's loop

  std::shared_ptr<db::DbState> db_;
  // The writer's own connection, used by the writer thread alone (under
  // writer_mu_); empty when the database has no file.
  db::Connection own_;
  std::mutex writer_mu_;
  // The pieces each stored value is kept as, in order (the writer's alone).
  std::map<std::string, std::vector<StoredPiece>> pieces_;
  // Keys whose last write failed: their next write is stored whole, the
  // spans since then being made on a value the database does not hold.
  std::set<std::string> unstored_;
  static constexpr int kCheckpointFrames = 1000;
  std::atomic<int> wal_frames_{0};  // pages in the journal after the writer's last commit
  // A third connection and thread, for the journal's copy into the file alone.
  db::Connection checkpointer_conn_;
  std::mutex checkpoint_mu_;
  std::condition_variable checkpoint_wake_;
  bool checkpoint_wanted_ = false;
  bool checkpoint_stopping_ = false;
  std::thread checkpointer_;
  mutable std::mutex mu_;
  std::condition_variable wake_, idle_;
  std::map<std::string, Text> values_;
  std::map<std::string, std::uint64_t> units_;  // UTF-16 length of a value, once counted
  struct Ends {
    std::uint64_t serial;
    std::shared_ptr<const std::vector<std::uint32_t>> at;
  };
  std::map<std::string, Ends> ends_;  // of a value as it was counted; gone at its next change
  std::map<std::string, Text> packed_;  // the same, compressed
  std::uint64_t ends_serial_ = 0;
  std::deque<Job> queue_;
  std::set<std::string> unsure_;  // keys whose last change was refused
  std::uint64_t generation_ = 1;
  std::optional<std::string> prepared_;  // the page script of prepared_generation_
  std::uint64_t prepared_generation_ = 0;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread writer_;
};

// A text's fingerprint: 32 lowercase hexadecimal digits of a fast 128-bit
// hash. It tells whether a value is still the one something was derived
// from; it is no protection against a forger, who could write both.
std::string value_fingerprint(std::string_view text);

// The byte offset in s of the UTF-16 offset units (counted from byte from),
// or nothing past the end or inside a character's units.
std::optional<std::size_t> utf8_offset(std::string_view s, std::size_t from, std::uint64_t units);
// The length of s in UTF-16 units.
std::uint64_t utf16_length(std::string_view s);

// The gzip form of a text, made fast rather than small (level 1); nothing
// when it cannot be made.
std::optional<std::string> gzip_text(std::string_view s);

// Where each element of a JSON list's text ends, in UTF-16 units from the
// text's start: the comma after it, or the closing bracket for the last one.
// None unless the text is its elements joined by bare commas between its
// brackets, as the page writes a list (not an empty one), or past 2^32 units.
std::optional<std::vector<std::uint32_t>> list_element_ends(std::string_view text);

// The page script of a set of values (exported for tests).
std::string interface_storage_script(const std::map<std::string, std::string>& values);

}  // namespace calvorin::commands
