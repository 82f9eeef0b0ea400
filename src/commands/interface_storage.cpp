#include "commands/interface_storage.h"

#include <sqlite3.h>
#include <xxhash.h>
#include <zlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <limits>
#include <utility>

#include "journal/journal.h"
#include "platform/platform.h"

namespace calvorin::commands {

namespace {

// From this size a value's buffer is filled with huge pages where the system
// gives them: a list of tens of megabytes read at start took a page fault
// every 4 KB, more than a third of the time of reading it.
constexpr std::size_t kHugeValueBytes = std::size_t{4} << 20;

// Each value as consecutive pieces, in the order of pos (gaps left between
// them, so a piece that grows is split without moving the others). A rowid
// table: pieces of kilobytes are kept out of the key's b-tree.
constexpr const char* kCreatePieces =
    "CREATE TABLE IF NOT EXISTS interface_storage_piece (key TEXT NOT NULL, pos INTEGER NOT NULL, "
    "part TEXT NOT NULL, PRIMARY KEY (key, pos))";
// The whole values, as every reader of the database sees them. The pieces
// are read through the primary key's index, that is in (key, pos) order,
// and joined in the order they are read.
constexpr const char* kCreateView =
    "CREATE VIEW IF NOT EXISTS interface_storage AS SELECT key, group_concat(part, '') AS value "
    "FROM interface_storage_piece INDEXED BY sqlite_autoindex_interface_storage_piece_1 GROUP BY key";
// The older table of whole values, one row per key.
constexpr const char* kHasWholeTable =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'interface_storage'";

// Places of the pieces written whole: room for 32 splits in a row between two.
constexpr std::int64_t kPieceStep = std::int64_t{1} << 32;

db::Result<void, db::DbError> exec(db::Connection& conn, const char* sql) { return db::execute_batch(conn, sql); }

// A JavaScript string literal of valid UTF-8 text written in ASCII alone:
// the engine then keeps the script at one byte a character, which it takes
// in and parses several times faster than the same text holding a few
// characters above U+007F ("€", "’"), as every stored invoice list does.
void write_ascii_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto escape = [&out](unsigned v) {
    const char e[6] = {'\\', 'u', kHex[(v >> 12) & 15], kHex[(v >> 8) & 15], kHex[(v >> 4) & 15], kHex[v & 15]};
    out.append(e, 6);
  };
  out += '"';
  const std::size_t n = s.size();
  std::size_t run = 0, i = 0;
  while (i < n) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(s.data() + run, i - run);
    if (c < 0x80) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else {
        escape(c);
      }
      ++i;
    } else {
      std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      unsigned cp = c & (c >= 0xF0 ? 0x07u : c >= 0xE0 ? 0x0Fu : 0x1Fu);
      for (std::size_t k = 1; k < len && i + k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
      if (cp >= 0x10000) {
        cp -= 0x10000;
        escape(0xD800 + (cp >> 10));
        escape(0xDC00 + (cp & 0x3FF));
      } else {
        escape(cp);
      }
      i = std::min(n, i + len);
    }
    run = i;
  }
  out.append(s.data() + run, n - run);
  out += '"';
}

}  // namespace

std::string value_fingerprint(std::string_view text) {
  const XXH128_hash_t h = XXH3_128bits(text.data(), text.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(32, '0');
  for (int i = 0; i < 16; ++i) {
    const std::uint64_t half = i < 8 ? h.high64 : h.low64;
    const unsigned byte = static_cast<unsigned>(half >> (8 * (7 - i % 8))) & 0xFFu;
    out[2 * i] = kHex[byte >> 4];
    out[2 * i + 1] = kHex[byte & 15];
  }
  return out;
}

namespace {

const std::string& text_of(const std::string& v) { return v; }
const std::string& text_of(const std::shared_ptr<const std::string>& v) { return *v; }

template <class Map>
std::string storage_script(const Map& values) {
  std::size_t size = 256;
  for (const auto& [k, v] : values)
    size += k.size() + (text_of(v).size() < kDeferredValueBytes ? text_of(v).size() : 0) + 8;
  std::string out;
  out.reserve(size + size / 16);
  // Pairs, not an object: a key such as "__proto__" stays a key.
  out += "(function (entries, differees, empreintes) {\n  \"use strict\";\n  if (window.__CALVORIN_STOCKAGE__) return;\n"
         "  Object.defineProperty(window, \"__CALVORIN_STOCKAGE__\", {\n"
         "    value: Object.freeze({ entries: entries, differees: differees, empreintes: empreintes }),\n"
         "    writable: false, configurable: false, enumerable: false\n  });\n"
         "  try { performance.mark(\"calvorin:valeurs-donnees\"); } catch (e) {}\n})([";
  std::string deferred, fingerprints;
  bool first = true;
  for (const auto& [k, v] : values) {
    if (text_of(v).size() >= kDeferredValueBytes) {
      if (!deferred.empty()) {
        deferred += ',';
        fingerprints += ',';
      }
      write_ascii_string(deferred, journal::valid_text(k));
      fingerprints += '"' + value_fingerprint(text_of(v)) + '"';
      continue;
    }
    if (!first) out += ',';
    first = false;
    out += '[';
    write_ascii_string(out, journal::valid_text(k));
    out += ',';
    write_ascii_string(out, journal::valid_text(text_of(v)));
    out += ']';
  }
  out += "], [";
  out += deferred;
  out += "], [";
  out += fingerprints;
  out += "]);";
  return out;
}

}  // namespace

namespace {

// Where a value is cut into pieces: one piece up to twice kStoragePieceBytes
// (an empty value too), else pieces of about kStoragePieceBytes, never cut
// inside a character.
std::vector<std::string_view> cut_pieces(std::string_view s) {
  if (s.size() <= 2 * kStoragePieceBytes) return {s};
  const std::size_t n = (s.size() + kStoragePieceBytes - 1) / kStoragePieceBytes;
  std::vector<std::string_view> out;
  out.reserve(n);
  std::size_t start = 0;
  for (std::size_t k = 1; k < n; ++k) {
    std::size_t end = s.size() * k / n;
    while (end > start && (static_cast<unsigned char>(s[end]) & 0xC0u) == 0x80u) --end;
    if (end == start) continue;
    out.push_back(s.substr(start, end - start));
    start = end;
  }
  out.push_back(s.substr(start));
  return out;
}

std::optional<std::string> insert_whole(db::Statement& insert, const std::string& key, std::string_view value,
                                        std::vector<StoredPiece>* pieces) {
  std::int64_t pos = 0;
  for (std::string_view part : cut_pieces(value)) {
    if (auto r = insert.reset(); !r) return db::map_sqlite_error(r.error());
    if (auto r = insert.bind_text(1, key); !r) return db::map_sqlite_error(r.error());
    if (auto r = insert.bind_int64(2, pos); !r) return db::map_sqlite_error(r.error());
    if (auto r = insert.bind_text(3, part); !r) return db::map_sqlite_error(r.error());
    if (auto r = insert.execute(); !r) return db::map_sqlite_error(r.error());
    if (pieces) pieces->push_back(StoredPiece{pos, part.size()});
    pos += kPieceStep;
  }
  return std::nullopt;
}

// The older table of whole values becomes pieces, in one transaction, and
// only if the view then gives every value back byte for byte.
std::optional<std::string> convert_whole_table(db::Connection& conn) {
  auto failed = [&](std::string e) -> std::optional<std::string> {
    if (!sqlite3_get_autocommit(conn.get())) (void)exec(conn, "ROLLBACK");
    return e;
  };
  if (auto r = exec(conn, "BEGIN IMMEDIATE"); !r) return db::map_sqlite_error(r.error());
  if (auto r = exec(conn, kCreatePieces); !r) return failed(db::map_sqlite_error(r.error()));
  std::map<std::string, std::string> whole;
  {
    auto stmt = db::Statement::prepare(conn, "SELECT key, value FROM interface_storage");
    if (!stmt) return failed(db::map_sqlite_error(stmt.error()));
    while (true) {
      auto row = stmt.value().step();
      if (!row) return failed(db::map_sqlite_error(row.error()));
      if (!row.value()) break;
      auto k = stmt.value().column_text(0);
      if (!k) return failed(db::map_sqlite_error(k.error()));
      auto v = stmt.value().column_text(1);
      if (!v) return failed(db::map_sqlite_error(v.error()));
      whole.emplace(std::move(k).value(), std::move(v).value());
    }
  }
  {
    auto insert = db::Statement::prepare(conn, "INSERT INTO interface_storage_piece (key, pos, part) VALUES (?1, ?2, ?3)");
    if (!insert) return failed(db::map_sqlite_error(insert.error()));
    for (const auto& [k, v] : whole)
      if (auto e = insert_whole(insert.value(), k, v, nullptr)) return failed(*e);
  }
  if (auto r = exec(conn, "DROP TABLE interface_storage"); !r) return failed(db::map_sqlite_error(r.error()));
  if (auto r = exec(conn, kCreateView); !r) return failed(db::map_sqlite_error(r.error()));
  {
    auto stmt = db::Statement::prepare(conn, "SELECT key, value FROM interface_storage");
    if (!stmt) return failed(db::map_sqlite_error(stmt.error()));
    std::size_t seen = 0;
    while (true) {
      auto row = stmt.value().step();
      if (!row) return failed(db::map_sqlite_error(row.error()));
      if (!row.value()) break;
      sqlite3_stmt* st = stmt.value().get();
      const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      auto it = whole.find(std::string(k ? k : "", static_cast<std::size_t>(sqlite3_column_bytes(st, 0))));
      if (it == whole.end() ||
          std::string_view(v ? v : "", static_cast<std::size_t>(sqlite3_column_bytes(st, 1))) != it->second)
        break;
      ++seen;
    }
    if (seen != whole.size())
      return failed("La conversion du stockage de l'interface ne rend pas chaque valeur à l'identique ; "
                    "rien n'a été changé.");
  }
  if (auto r = exec(conn, "COMMIT"); !r) return failed(db::map_sqlite_error(r.error()));
  return std::nullopt;
}

std::optional<std::string> create_tables(db::Connection& conn) {
  auto has = db::Statement::prepare(conn, kHasWholeTable);
  if (!has) return db::map_sqlite_error(has.error());
  auto row = has.value().step();
  if (!row) return db::map_sqlite_error(row.error());
  const bool whole = row.value() && sqlite3_column_int(has.value().get(), 0) > 0;
  has = db::Statement();
  if (whole) return convert_whole_table(conn);
  if (auto r = exec(conn, kCreatePieces); !r) return db::map_sqlite_error(r.error());
  if (auto r = exec(conn, kCreateView); !r) return db::map_sqlite_error(r.error());
  return std::nullopt;
}

// The stored pieces [first, last] of a value, rewritten as parts at the
// places given, after a change that left its first `prefix` and last
// `suffix` bytes as they were.
struct PieceEdit {
  std::size_t first = 0, last = 0;
  std::vector<std::string_view> parts;
  std::vector<std::int64_t> positions;
};

// The few pieces a change touches, cut again; nothing when the change does
// not fit the pieces or no place is left between two of them (the value is
// then written whole).
std::optional<PieceEdit> edit_pieces(const std::vector<StoredPiece>& pieces, std::string_view value,
                                     std::size_t prefix, std::size_t suffix) {
  const std::size_t n = pieces.size();
  if (n == 0) return std::nullopt;
  std::size_t old_size = 0;
  for (const auto& p : pieces) old_size += p.bytes;
  if (prefix + suffix > old_size || prefix + suffix > value.size()) return std::nullopt;
  const std::size_t changed_end = old_size - suffix;
  PieceEdit e;
  // The first piece the change touches (at a boundary, the one after it)...
  std::size_t start = 0;
  while (e.first + 1 < n && start + pieces[e.first].bytes <= prefix) start += pieces[e.first++].bytes;
  // ...to the last, and the next when the result would be a crumb.
  e.last = e.first;
  std::size_t end = start + pieces[e.first].bytes;
  while (e.last + 1 < n && end < changed_end) end += pieces[++e.last].bytes;
  auto length = [&] { return end + value.size() - old_size - start; };
  while (length() < kStoragePieceBytes / 4 && e.last + 1 < n) end += pieces[++e.last].bytes;
  const std::string_view segment = value.substr(start, length());
  if (!segment.empty() || (e.first == 0 && e.last + 1 == n)) e.parts = cut_pieces(segment);
  // The places of the pieces replaced are taken again, then new ones
  // spread between the last of them and the next piece.
  const std::size_t reused = std::min(e.last - e.first + 1, e.parts.size());
  for (std::size_t t = 0; t < reused; ++t) e.positions.push_back(pieces[e.first + t].pos);
  if (e.parts.size() > reused) {
    const std::int64_t extra = static_cast<std::int64_t>(e.parts.size() - reused);
    const std::int64_t low = pieces[e.last].pos;
    std::int64_t high;
    if (e.last + 1 < n) high = pieces[e.last + 1].pos;
    else if (low > std::numeric_limits<std::int64_t>::max() - kPieceStep * (extra + 1)) return std::nullopt;
    else high = low + kPieceStep * (extra + 1);
    const std::int64_t step = (high - low) / (extra + 1);
    if (step < 1) return std::nullopt;
    for (std::int64_t t = 1; t <= extra; ++t) e.positions.push_back(low + step * t);
  }
  return e;
}

}  // namespace

std::string interface_storage_script(const std::map<std::string, std::string>& values) {
  return storage_script(values);
}

InterfaceStorage::InterfaceStorage(std::shared_ptr<db::DbState> db) : db_(std::move(db)) {}

std::variant<std::shared_ptr<InterfaceStorage>, std::string> InterfaceStorage::open(
    std::shared_ptr<db::DbState> db) {
  std::shared_ptr<InterfaceStorage> self(new InterfaceStorage(db));
  {
    auto guard = db->lock();
    if (auto e = create_tables(guard.connection())) return *e;
    // Each value's room first, from the pieces' index alone: a value of
    // megabytes grown piece by piece was copied again at each doubling.
    std::map<std::string, std::size_t, std::less<>> counts;
    {
      auto stmt = db::Statement::prepare(guard.connection(),
                                         "SELECT key, count(*) FROM interface_storage_piece GROUP BY key");
      if (!stmt) return db::map_sqlite_error(stmt.error());
      while (true) {
        auto row = stmt.value().step();
        if (!row) return db::map_sqlite_error(row.error());
        if (!row.value()) break;
        auto k = stmt.value().column_text(0);
        if (!k) return db::map_sqlite_error(k.error());
        counts.emplace(std::move(k).value(), static_cast<std::size_t>(sqlite3_column_int64(stmt.value().get(), 1)));
      }
    }
    auto stmt = db::Statement::prepare(guard.connection(),
                                       "SELECT key, pos, part FROM interface_storage_piece ORDER BY key, pos");
    if (!stmt) return db::map_sqlite_error(stmt.error());
    std::shared_ptr<std::string> value;
    std::vector<StoredPiece>* pieces = nullptr;
    std::string_view key;
    while (true) {
      auto row = stmt.value().step();
      if (!row) return db::map_sqlite_error(row.error());
      if (!row.value()) break;
      auto k = stmt.value().column_text_view(0);
      if (!k) return db::map_sqlite_error(k.error());
      auto pos = stmt.value().column_int64(1);
      if (!pos) return db::map_sqlite_error(pos.error());
      auto part = stmt.value().column_text_view(2);  // checked as UTF-8, as a whole value was
      if (!part) return db::map_sqlite_error(part.error());
      if (!value || k.value() != key) {
        value = std::make_shared<std::string>();
        auto it = self->values_.emplace(std::string(k.value()), value).first;
        key = it->first;
        pieces = &self->pieces_[it->first];
        // A piece holds at most twice the usual size (see cut_pieces).
        if (auto c = counts.find(key); c != counts.end()) {
          value->reserve(std::min<std::size_t>(c->second * 2 * kStoragePieceBytes, std::size_t{1} << 31));
          if (value->capacity() >= kHugeValueBytes) platform::prefer_huge_pages(value->data(), value->capacity());
          pieces->reserve(c->second);
        }
      }
      value->append(part.value());
      pieces->push_back(StoredPiece{pos.value(), part.value().size()});
    }
    // The same file a second time, for the writer alone. A database without
    // a file (in memory, temporary) is seen by its one connection only.
    const char* file = sqlite3_db_filename(guard.get(), "main");
    if (file && *file) {
      auto own = db::open_database(file);
      if (auto* c = std::get_if<db::Connection>(&own)) {
        self->own_ = std::move(*c);
        // The frames are copied into the file after the answer (see
        // checkpoint), not inside the commit the page waits for: this hook
        // takes the place of the engine's automatic copy and notes the
        // journal's length after each commit.
        sqlite3_wal_hook(
            self->own_.get(),
            [](void* frames, sqlite3*, const char*, int n) {
              static_cast<std::atomic<int>*>(frames)->store(n);
              return SQLITE_OK;
            },
            &self->wal_frames_);
        // A third, that copies the journal into the file beside the writer.
        auto third = db::open_database(file);
        if (auto* k = std::get_if<db::Connection>(&third)) self->checkpointer_conn_ = std::move(*k);
      } else {
        // Still written, only behind the commands' lock.
        journal::journal_log("AVERT", "stockage",
                             "Connexion propre de l'écriture du stockage impossible : " + std::get<std::string>(own));
      }
    }
  }
  self->writer_ = std::thread([raw = self.get()] { raw->run(); });
  if (self->checkpointer_conn_) self->checkpointer_ = std::thread([raw = self.get()] { raw->checkpoints(); });
  return self;
}

InterfaceStorage::~InterfaceStorage() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
  {
    std::lock_guard lock(checkpoint_mu_);
    checkpoint_stopping_ = true;
  }
  checkpoint_wake_.notify_all();
  if (checkpointer_.joinable()) checkpointer_.join();
}

namespace {

// UTF-16 units of one UTF-8 byte, counted on lead bytes: a loop of these the
// compiler runs many bytes at a time, over a value of several megabytes.
inline unsigned units_of(unsigned char b) { return ((b & 0xC0u) != 0x80u) + (b >= 0xF0u); }

std::uint64_t count_units(const char* p, std::size_t n) {
  std::uint64_t total = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: 1 unit a byte, none for a continuation byte
  // (0x80-0xBF, below -64 as a signed byte), 2 for a four-byte lead
  // (0xF0-0xFF, -16 to -1). Byte lanes add up to 127 blocks (at most 254).
  const __m128i one = _mm_set1_epi8(1), zero = _mm_setzero_si128();
  const __m128i cont_below = _mm_set1_epi8(-64), four_above = _mm_set1_epi8(-17);
  while (n - i >= 16) {
    const std::size_t blocks = std::min<std::size_t>((n - i) / 16, 127);
    __m128i acc = zero;
    for (std::size_t b = 0; b < blocks; ++b, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i cont = _mm_cmplt_epi8(v, cont_below);
      const __m128i four = _mm_and_si128(_mm_cmpgt_epi8(v, four_above), _mm_cmplt_epi8(v, zero));
      acc = _mm_add_epi8(acc, _mm_sub_epi8(_mm_add_epi8(one, cont), four));
    }
    const __m128i sums = _mm_sad_epu8(acc, zero);
    total += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; i < n; ++i) total += units_of(static_cast<unsigned char>(p[i]));
  return total;
}

}  // namespace

std::uint64_t utf16_length(std::string_view s) { return count_units(s.data(), s.size()); }

std::optional<std::string> gzip_text(std::string_view s) {
  z_stream z{};
  // 15 bits of window, +16: the gzip wrapper, whose check the reader verifies.
  if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  std::string out(deflateBound(&z, static_cast<uLong>(s.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
  z.avail_in = static_cast<uInt>(s.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int r = s.size() > std::numeric_limits<uInt>::max() ? Z_BUF_ERROR : deflate(&z, Z_FINISH);
  const std::size_t made = z.total_out;
  deflateEnd(&z);
  if (r != Z_STREAM_END) return std::nullopt;
  out.resize(made);
  return out;
}

std::optional<std::vector<std::uint32_t>> list_element_ends(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  const std::size_t n = s.size();
  if (n < 3 || s[0] != '[' || blank(s[1])) return std::nullopt;
  std::vector<std::uint32_t> ends;
  std::uint64_t units = 1;  // before byte i
  std::size_t depth = 0;
  for (std::size_t i = 1; i < n;) {
    const char c = s[i];
    if (c == '"') {
      // The closing quote: the first one not escaped by an odd run of backslashes.
      std::size_t j = i;
      for (;;) {
        j = s.find('"', j + 1);
        if (j == std::string_view::npos) return std::nullopt;
        std::size_t b = 0;
        while (s[j - 1 - b] == '\\') ++b;
        if ((b & 1) == 0) break;
      }
      units += count_units(s.data() + i, j + 1 - i);
      i = j + 1;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) {
        // The list's own bracket: the last character, right after an element.
        if (c != ']' || i != n - 1 || blank(s[i - 1]) || units > std::numeric_limits<std::uint32_t>::max())
          return std::nullopt;
        ends.push_back(static_cast<std::uint32_t>(units));
        return ends;
      }
      --depth;
    } else if (c == ',' && depth == 0) {
      if (i + 1 == n || blank(s[i - 1]) || blank(s[i + 1])) return std::nullopt;
      if (units > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
      ends.push_back(static_cast<std::uint32_t>(units));
    }
    units += units_of(static_cast<unsigned char>(c));
    ++i;
  }
  return std::nullopt;
}

std::optional<std::size_t> utf8_offset(std::string_view s, std::size_t from, std::uint64_t units) {
  constexpr std::size_t kBlock = 4096;
  const std::size_t n = s.size();
  std::size_t i = std::min(from, n);
  // Whole blocks ending before the offset are skipped by their count.
  while (n - i > kBlock) {
    std::uint64_t c = count_units(s.data() + i, kBlock);
    if (c >= units) break;
    units -= c;
    i += kBlock;
  }
  for (; i < n; ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0u) == 0x80u) continue;
    if (units == 0) break;
    unsigned u = units_of(b);
    if (u > units) return std::nullopt;  // between the two halves of a surrogate pair
    units -= u;
  }
  if (units != 0) return std::nullopt;
  return i;
}

void InterfaceStorage::queue(std::string key, Text value, Done done,
                             std::optional<std::pair<std::size_t, std::size_t>> kept) {
  units_.erase(key);
  ends_.erase(key);
  packed_.erase(key);
  if (value) values_[key] = value;
  else values_.erase(key);
  unsure_.erase(key);
  ++generation_;
  queue_.push_back(Job{std::move(key), std::move(value), std::move(done), std::nullopt, nullptr, kept});
}

void InterfaceStorage::write(std::string key, std::optional<std::string> value, Done done) {
  if (key.empty()) {
    if (done) done(std::string("La clé de stockage est vide."));
    return;
  }
  Text text = value ? std::make_shared<std::string>(std::move(*value)) : nullptr;
  {
    std::lock_guard lock(mu_);
    queue(std::move(key), std::move(text), std::move(done));
  }
  wake_.notify_one();
}

void InterfaceStorage::write_all(std::vector<Entry> entries, Done done) {
  for (const auto& [key, value] : entries) {
    if (key.empty()) {
      if (done) done(std::string("La clé de stockage est vide."));
      return;
    }
  }
  if (entries.empty()) {
    if (done) done(std::nullopt);
    return;
  }
  auto group = std::make_shared<Group>();
  {
    // One hold of the lock: the writer takes the whole group into one batch,
    // hence one transaction.
    std::lock_guard lock(mu_);
    for (auto& [key, value] : entries) {
      Text text = value ? std::make_shared<std::string>(std::move(*value)) : nullptr;
      if (!group->before.contains(key)) {
        auto it = values_.find(key);
        group->before.emplace(key, it == values_.end() ? nullptr : it->second);
      }
      group->after[key] = text;
      queue(std::move(key), std::move(text), nullptr);
    }
    queue_.back().done = std::move(done);
    queue_.back().group = std::move(group);
  }
  wake_.notify_one();
}

void InterfaceStorage::revert(const Group& group) {
  std::lock_guard lock(mu_);
  for (const auto& [key, before] : group.before) {
    auto it = values_.find(key);
    const Text& after = group.after.at(key);
    // A later write of the key stays: it is queued after the group.
    const bool ours = after ? (it != values_.end() && it->second == after) : it == values_.end();
    if (!ours) continue;
    units_.erase(key);
    ends_.erase(key);
    packed_.erase(key);
    if (before) values_[key] = before;
    else values_.erase(key);
  }
  ++generation_;
}

void InterfaceStorage::modify(std::string key, std::int64_t begin, std::int64_t end, std::string_view text,
                              std::int64_t length, Done done) {
  if (key.empty()) {
    if (done) done(std::string("La clé de stockage est vide."));
    return;
  }
  std::optional<std::string> refused;
  {
    std::lock_guard lock(mu_);
    auto it = values_.find(key);
    if (it == values_.end()) {
      refused = "La clé de stockage « " + key + " » n'a pas de valeur à modifier.";
    } else if (unsure_.contains(key)) {
      refused = "La valeur de « " + key + " » doit d'abord être envoyée en entier.";
    } else {
      const std::string& old = *it->second;
      auto known = units_.find(key);
      const std::uint64_t units = known != units_.end() ? known->second : utf16_length(old);
      std::optional<std::size_t> from, to;
      if (begin >= 0 && end >= begin && static_cast<std::uint64_t>(end) <= units)
        from = utf8_offset(old, 0, static_cast<std::uint64_t>(begin));
      if (from) to = utf8_offset(old, *from, static_cast<std::uint64_t>(end - begin));
      if (!to) {
        refused = "La modification de « " + key + " » sort de sa valeur.";
      } else {
        std::uint64_t after = units - static_cast<std::uint64_t>(end - begin) + utf16_length(text);
        if (length < 0 || after != static_cast<std::uint64_t>(length)) {
          refused = "La modification de « " + key + " » ne donne pas la longueur attendue.";
        } else {
          const std::size_t size = old.size() - (*to - *from) + text.size();
          const std::pair<std::size_t, std::size_t> kept{*from, old.size() - *to};
          Text spliced;
          // Held by nobody else (the writer, a reader of the page's script
          // or of a long value): changed where it lies, tens of megabytes
          // neither allocated nor copied. Only a holder's release can make
          // the count fall to 1, and the fence orders its reads before ours.
          if (it->second.use_count() == 1 && size <= old.capacity()) {
            std::atomic_thread_fence(std::memory_order_acquire);
            // Never a const object: every value is made by make_shared<std::string>.
            const_cast<std::string&>(old).replace(*from, *to - *from, text);
            spliced = it->second;
          } else {
            auto value = std::make_shared<std::string>();
            // Some room to change it in place next time.
            value->reserve(size + std::min<std::size_t>(size / 16, std::size_t{1} << 20));
            if (value->capacity() >= kHugeValueBytes) platform::prefer_huge_pages(value->data(), value->capacity());
            value->append(old, 0, *from).append(text).append(old, *to);
            spliced = std::move(value);
          }
          queue(key, std::move(spliced), std::move(done), kept);
          units_[key] = after;
        }
      }
    }
    // Answered in its turn, after the changes sent before it.
    if (refused) {
      unsure_.insert(key);
      queue_.push_back(Job{std::move(key), nullptr, std::move(done), std::move(refused), nullptr});
    }
  }
  wake_.notify_one();
}

void InterfaceStorage::with_writer_connection(const std::function<void(db::Connection&)>& f) {
  std::lock_guard writing(writer_mu_);
  if (own_) {
    f(own_);
  } else {
    auto guard = db_->lock();
    f(guard.connection());
  }
}

void InterfaceStorage::flush() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return queue_.empty() && !busy_; });
}

std::uint64_t InterfaceStorage::generation() const {
  std::lock_guard lock(mu_);
  return generation_;
}

std::shared_ptr<const std::string> InterfaceStorage::value(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : it->second;
}

std::shared_ptr<const std::string> InterfaceStorage::value(const std::string& key, std::uint64_t& ends_serial) const {
  std::shared_ptr<const std::string> packed;
  return value(key, ends_serial, packed);
}

std::shared_ptr<const std::string> InterfaceStorage::value(const std::string& key, std::uint64_t& ends_serial,
                                                          std::shared_ptr<const std::string>& packed) const {
  std::lock_guard lock(mu_);
  ends_serial = 0;
  packed.reset();
  auto it = values_.find(key);
  if (it == values_.end()) return nullptr;
  if (auto e = ends_.find(key); e != ends_.end()) ends_serial = e->second.serial;
  if (auto z = packed_.find(key); z != packed_.end()) packed = z->second;
  return it->second;
}

std::shared_ptr<const std::vector<std::uint32_t>> InterfaceStorage::element_ends(const std::string& key,
                                                                                 std::uint64_t serial) const {
  std::lock_guard lock(mu_);
  auto e = ends_.find(key);
  return e != ends_.end() && e->second.serial == serial ? e->second.at : nullptr;
}

std::optional<std::string> InterfaceStorage::fingerprint(const std::string& key) const {
  Text held;
  {
    std::lock_guard lock(mu_);
    auto it = values_.find(key);
    if (it == values_.end() || unsure_.contains(key)) return std::nullopt;
    held = it->second;
  }
  // Hashed outside the lock: a span meanwhile copies the value rather than
  // changing it in place, since we hold it too.
  return value_fingerprint(*held);
}

std::map<std::string, std::string> InterfaceStorage::values() const {
  std::lock_guard lock(mu_);
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : values_) out.emplace(k, *v);
  return out;
}

std::string InterfaceStorage::page_script() {
  std::lock_guard lock(mu_);
  std::optional<std::string> ready = std::exchange(prepared_, std::nullopt);
  if (ready && prepared_generation_ == generation_) return std::move(*ready);
  return storage_script(values_);
}

void InterfaceStorage::prepare_page_script() {
  std::map<std::string, Text> values;
  std::uint64_t generation;
  {
    std::lock_guard lock(mu_);
    values = values_;
    generation = generation_;
  }
  std::string script = storage_script(values);
  std::lock_guard lock(mu_);
  prepared_ = std::move(script);
  prepared_generation_ = generation;
}

void InterfaceStorage::learn_lengths() {
  std::vector<std::pair<std::string, Text>> longs;
  {
    std::lock_guard lock(mu_);
    for (const auto& [k, v] : values_)
      if (v->size() >= kDeferredValueBytes && !units_.contains(k)) longs.emplace_back(k, v);
  }
  for (auto& [k, v] : longs) {
    // Counted outside the lock: while we hold the value, a span copies it
    // rather than change it where it lies, so the same pointer is the same text.
    const std::uint64_t units = utf16_length(*v);
    auto ends = list_element_ends(*v);
    auto packed = gzip_text(*v);
    std::lock_guard lock(mu_);
    auto it = values_.find(k);
    if (it != values_.end() && it->second == v) {
      units_.try_emplace(k, units);
      if (ends && !ends_.contains(k))
        ends_.emplace(k, Ends{++ends_serial_, std::make_shared<const std::vector<std::uint32_t>>(std::move(*ends))});
      if (packed && !packed_.contains(k)) packed_.emplace(k, std::make_shared<const std::string>(std::move(*packed)));
    }
    v.reset();  // a span may change it where it lies again
  }
}

// Everything queued is written in one transaction, in order, each key once
// with its last value: all of it is stored, or none of it and the rows stay
// as they were. A value changed by spans alone rewrites only the pieces
// they touched.
std::optional<std::string> InterfaceStorage::persist(std::deque<Job>& batch) {
  struct Change {
    const std::string* value = nullptr;  // null removes the key
    std::optional<std::pair<std::size_t, std::size_t>> kept;  // nothing: written whole
  };
  std::map<std::string, Change> last;
  for (const auto& j : batch) {
    if (j.refusal) continue;
    auto [it, fresh] = last.try_emplace(j.key);
    Change& c = it->second;
    if (!j.value || !j.kept || (!fresh && !c.kept)) c.kept.reset();
    else if (fresh) c.kept = j.kept;
    else c.kept = {std::min(c.kept->first, j.kept->first), std::min(c.kept->second, j.kept->second)};
    c.value = j.value.get();
  }
  if (last.empty()) return std::nullopt;
  // Until the commit, the database may not hold what these spans were made on.
  for (auto& [key, c] : last) {
    if (!unstored_.insert(key).second) c.kept.reset();
  }
  std::lock_guard writing(writer_mu_);
  std::optional<db::DbState::Guard> shared;
  if (!own_) shared.emplace(db_->lock());
  db::Connection& conn = own_ ? own_ : shared->connection();
  auto failed = [&](const db::DbError& e) -> std::optional<std::string> {
    if (!sqlite3_get_autocommit(conn.get())) (void)exec(conn, "ROLLBACK");
    return db::map_sqlite_error(e);
  };
  auto begun = exec(conn, "BEGIN IMMEDIATE");
  if (!begun && own_ && begun.error().primary_code() == SQLITE_BUSY) {
    // Commands writing back to back can keep the engine's one write lock
    // past the busy wait: the write then takes its turn behind the
    // commands' lock, as it would without a connection of its own.
    shared.emplace(db_->lock());
    begun = exec(conn, "BEGIN IMMEDIATE");
  }
  if (!begun) return failed(begun.error());
  auto remove = db::Statement::prepare(conn, "DELETE FROM interface_storage_piece WHERE key = ?1");
  if (!remove) return failed(remove.error());
  auto insert =
      db::Statement::prepare(conn, "INSERT INTO interface_storage_piece (key, pos, part) VALUES (?1, ?2, ?3)");
  if (!insert) return failed(insert.error());
  auto update = db::Statement::prepare(conn, "UPDATE interface_storage_piece SET part = ?3 WHERE key = ?1 AND pos = ?2");
  if (!update) return failed(update.error());
  auto drop = db::Statement::prepare(conn, "DELETE FROM interface_storage_piece WHERE key = ?1 AND pos = ?2");
  if (!drop) return failed(drop.error());
  auto run = [&](db::Statement& s, const std::string& key, std::optional<std::int64_t> pos,
                 std::optional<std::string_view> part) -> db::Result<void, db::DbError> {
    if (auto r = s.reset(); !r) return r;
    if (auto r = s.bind_text(1, key); !r) return r;
    if (pos)
      if (auto r = s.bind_int64(2, *pos); !r) return r;
    if (part)
      if (auto r = s.bind_text(3, *part); !r) return r;
    return s.execute();
  };
  std::map<std::string, std::optional<std::vector<StoredPiece>>> stored;  // the pieces once committed
  for (const auto& [key, c] : last) {
    if (!c.value) {
      if (auto r = run(remove.value(), key, std::nullopt, std::nullopt); !r) return failed(r.error());
      stored[key] = std::nullopt;
      continue;
    }
    auto held = pieces_.find(key);
    std::optional<PieceEdit> edit;
    if (c.kept && held != pieces_.end()) edit = edit_pieces(held->second, *c.value, c.kept->first, c.kept->second);
    auto& now = stored[key].emplace();
    if (!edit) {
      if (auto r = run(remove.value(), key, std::nullopt, std::nullopt); !r) return failed(r.error());
      if (auto e = insert_whole(insert.value(), key, *c.value, &now)) {
        if (!sqlite3_get_autocommit(conn.get())) (void)exec(conn, "ROLLBACK");
        return e;
      }
      continue;
    }
    const auto& old = held->second;
    const std::size_t replaced = edit->last - edit->first + 1;
    now.reserve(old.size() - replaced + edit->parts.size());
    now.assign(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(edit->first));
    for (std::size_t t = 0; t < edit->parts.size(); ++t) {
      db::Statement& s = t < replaced ? update.value() : insert.value();
      if (auto r = run(s, key, edit->positions[t], edit->parts[t]); !r) return failed(r.error());
      now.push_back(StoredPiece{edit->positions[t], edit->parts[t].size()});
    }
    for (std::size_t t = edit->parts.size(); t < replaced; ++t)
      if (auto r = run(drop.value(), key, old[edit->first + t].pos, std::nullopt); !r) return failed(r.error());
    now.insert(now.end(), old.begin() + static_cast<std::ptrdiff_t>(edit->last + 1), old.end());
  }
  if (auto r = exec(conn, "COMMIT"); !r) return failed(r.error());
  for (auto& [key, pieces] : stored) {
    if (pieces) pieces_[key] = std::move(*pieces);
    else pieces_.erase(key);
    unstored_.erase(key);
  }
  return std::nullopt;
}

// Copies the journal's frames into the database file as often as the engine
// would (its default of 1,000 pages), never inside the commit the page waits
// for. The checkpointer does it on its own connection and thread: the next
// write never waits behind the copy of tens of megabytes (the journal lets a
// write and a copy run at once), and the commands' reads and writes are not
// blocked by it. A failure only leaves the frames for the next time.
void InterfaceStorage::checkpoint() {
  if (!own_ || wal_frames_.load() < kCheckpointFrames) return;
  wal_frames_ = 0;
  if (checkpointer_conn_) {
    {
      std::lock_guard lock(checkpoint_mu_);
      checkpoint_wanted_ = true;
    }
    checkpoint_wake_.notify_one();
    return;
  }
  // Without a third connection, the writer copies them itself.
  std::lock_guard writing(writer_mu_);
  (void)sqlite3_wal_checkpoint_v2(own_.get(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void InterfaceStorage::checkpoints() {
  std::unique_lock lock(checkpoint_mu_);
  while (true) {
    checkpoint_wake_.wait(lock, [&] { return checkpoint_wanted_ || checkpoint_stopping_; });
    if (checkpoint_stopping_) return;
    checkpoint_wanted_ = false;
    lock.unlock();
    (void)sqlite3_wal_checkpoint_v2(checkpointer_conn_.get(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    lock.lock();
  }
}

void InterfaceStorage::run() {
  // While the page is still loading; a write queued meanwhile waits the few
  // milliseconds it takes.
  learn_lengths();
  std::unique_lock lock(mu_);
  while (true) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) {
      if (stopping_) return;
      continue;
    }
    std::deque<Job> batch;
    batch.swap(queue_);
    busy_ = true;
    lock.unlock();
    std::optional<std::string> error;
    try {
      error = persist(batch);
    } catch (const std::exception& e) {
      error = std::string("Enregistrement impossible : ") + e.what();
    }
    if (error) {
      journal::journal_log("ERREUR", "stockage",
                           "Écriture du stockage de l'interface refusée (" + std::to_string(batch.size()) +
                               " modification(s)) : " + *error);
      for (const auto& j : batch)
        if (j.group) revert(*j.group);
    }
    for (auto& j : batch)
      if (j.done) j.done(j.refusal ? std::move(j.refusal) : error);
    if (!error) checkpoint();
    lock.lock();
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
}

}  // namespace calvorin::commands
