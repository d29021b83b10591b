// Settings store on SQLite 3.
//   [SECTION] Connection and statements
//   [SECTION] The main store
//   [SECTION] Values
//
// Durability: write-ahead log with synchronous=NORMAL. A commit is an append to prefs.sqlite3-wal
// without a device flush, so a write costs microseconds rather than a few flushes; the WAL is
// flushed at each checkpoint (automatic, and when the last connection closes, which also folds
// the WAL back into prefs.sqlite3 and removes it). A killed process loses nothing committed (the
// kernel holds it). A power cut can undo the commits since the last checkpoint, never tear one:
// the store comes back with older values, which is why a value naming a file is committed only
// after that file's flush (Hold/Barrier), so no power cut leaves a value naming a lost file.
#include <sqlite3.h>

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <filesystem>

#include "services/fs.h"
#include "services/settings.h"
#include "services/trace.h"

namespace hotshell {

// [SECTION] Connection and statements

namespace {

constexpr int kBusyTimeoutMs = 2000;  // another process holding the file (a tool) is waited for

struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Rewinds a shared statement when a use of it ends, also when that use throws.
struct Use {
  sqlite3_stmt* s;
  ~Use() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
};

}  // namespace

struct Settings::Impl {
  const std::string& file;
  sqlite3* db = nullptr;
  Statement get, set, del;

  explicit Impl(const std::string& f) : file(f) {}
  ~Impl() { Close(); }

  [[noreturn]] void Fail(const char* what) const {
    throw Error(std::string("settings file \"") + file + "\": " + what + ": " +
                (db ? sqlite3_errmsg(db) : "out of memory"));
  }

  void Exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }

  Statement Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) Fail(sql);
    return Statement(s);
  }

  void Bind(sqlite3_stmt* s, int index, const std::string& text) {
    if (text.size() > static_cast<size_t>(INT32_MAX))
      throw Error("settings file \"" + file + "\": text of " + std::to_string(text.size()) + " bytes is too long");
    if (sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
      Fail("bind");
  }

  bool readOnly = false;

  void Close() {
    get.reset();
    set.reset();
    del.reset();
    sqlite3_close_v2(db);
    db = nullptr;
    readOnly = false;
  }

  // Opens for writing; where the folder cannot be written (a read-only or foreign-owned data
  // folder) an existing store is opened read-only instead, so a warm cache can still be used.
  // A failed open leaves nothing open: the next use tries again.
  void Open() {
    try {
      OpenForWriting();
    } catch (const Error&) {
      Close();
      if (!fs::Exists(file) || FolderWritable()) throw;
      try {
        OpenReadOnly();
      } catch (const Error&) {
        Close();
        throw;
      }
    }
  }

  bool FolderWritable() const {
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    return access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
  }

  void OpenConnection(const char* name, int flags) {
    if (sqlite3_open_v2(name, &db, flags, nullptr) != SQLITE_OK) Fail("open");
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
  }

  void OpenForWriting() {
    // A plain file name, never a URI: what the caller names is the file that is opened.
    OpenConnection(file.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    Exec("PRAGMA synchronous=NORMAL");  // first: also the creation of a new store syncs less
    Exec("PRAGMA journal_mode=WAL");
    Exec("CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    get = Prepare("SELECT value FROM prefs WHERE key = ?1");
    set = Prepare("INSERT INTO prefs(key, value) VALUES(?1, ?2) "
                  "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    del = Prepare("DELETE FROM prefs WHERE key = ?1");
  }

  // No journal mode is set and nothing is created. A WAL store whose shared-memory file cannot be
  // made in the folder is read as an immutable file (what its last checkpoint holds). Writes
  // fail, and the caller keeps their values in memory.
  void OpenReadOnly() {
    OpenConnection(file.c_str(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (!ProbeReads()) {
      Close();
      OpenConnection(ImmutableUri().c_str(), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
      if (!ProbeReads()) Fail("read-only open");
    }
    readOnly = true;
  }

  // True when the store can be read; a store without the table (made empty) reads as no keys.
  bool ProbeReads() {
    sqlite3_stmt* s = nullptr;
    const char* sql = "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'prefs'";
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return false;
    const int rc = sqlite3_step(s);
    sqlite3_finalize(s);
    if (rc == SQLITE_ROW) get = Prepare("SELECT value FROM prefs WHERE key = ?1");
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
  }

  // The file's own path, every byte outside the unreserved set percent-encoded, so nothing in it
  // can read as a URI parameter.
  std::string ImmutableUri() const {
    std::string uri = "file:";
    static const char* hex = "0123456789ABCDEF";
    for (const unsigned char c : std::filesystem::absolute(file).string()) {
      if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
        uri += static_cast<char>(c);
      } else {
        uri += '%';
        uri += hex[c >> 4];
        uri += hex[c & 15];
      }
    }
    return uri + "?immutable=1";
  }
};

// A store not made yet is made by its first write: until then every key is absent, and the start
// of a fresh install (its first frame reads a key) does not wait for the syncs of creating it.
// A file that cannot be made still fails here.
Settings::Settings(const std::string& file) : _file(file), _impl(std::make_unique<Impl>(_file)) {
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  if (fs::Exists(file) || !fs::FolderExists(folder.empty() ? "." : folder.string())) _impl->Open();
}

Settings::Settings(const std::string& file, Deferred) : _file(file), _impl(std::make_unique<Impl>(_file)) {}

void Settings::EnsureOpen() {
  if (!_impl->db) _impl->Open();
}

bool Settings::readOnly() const { return _impl->readOnly; }

Settings::~Settings() {
  try {
    Barrier();
  } catch (...) {
    // Closing rolls an uncommitted batch back: the old values stay, which is safe.
  }
}

// [SECTION] The main store

namespace {

struct MainStore {
  std::string folder;
  std::unique_ptr<Settings> store;
};

MainStore& MainState() {
  static MainStore m;
  return m;
}

}  // namespace

Settings& Settings::Main() {
  MainStore& m = MainState();
  if (m.store) return *m.store;
  if (m.folder.empty()) throw Error("settings store has no folder: Settings::UseFolder was not called");
  try {
    fs::CreateFolders(m.folder);
  } catch (const fs::Error& e) {
    throw Error(std::string("settings folder: ") + e.what());
  }
  // Opened at its first use, so a store that cannot be opened now is tried again at the next,
  // and what failed writes leave in memory stays with the one instance.
  m.store.reset(new Settings(fs::Join(m.folder, "prefs.sqlite3"), Deferred{}));
  return *m.store;
}

void Settings::UseFolder(const std::string& folder) {
  MainStore& m = MainState();
  m.store.reset();
  m.folder = folder;
}

// [SECTION] Values

std::optional<std::string> Settings::Find(const std::string& key) const {
  if (const auto unsaved = _unsaved.find(key); unsaved != _unsaved.end()) return unsaved->second;
  if (!_impl->db) {
    if (!fs::Exists(_file)) return std::nullopt;  // not made yet
    const_cast<Settings*>(this)->EnsureOpen();     // a store whose open failed: again at each use
  }
  sqlite3_stmt* s = _impl->get.get();
  if (!s) return std::nullopt;  // read-only and made empty
  Use use{s};
  _impl->Bind(s, 1, key);
  int rc = sqlite3_step(s);
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) _impl->Fail("read");
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  return std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(s, 0)));
}

std::string Settings::GetString(const std::string& key, const std::string& fallback) const {
  return Find(key).value_or(fallback);
}

bool Settings::HasKey(const std::string& key) const { return Find(key).has_value(); }

void Settings::Hold() { _holding = true; }

void Settings::JoinHeldTransaction() {
  EnsureOpen();
  if (!_holding || _inTransaction) return;
  _impl->Exec("BEGIN IMMEDIATE");
  _inTransaction = true;
}

void Settings::Barrier() {
  _holding = false;
  // The files first, then the values that name them: after a power cut a value that survived
  // names a file that did.
  try {
    fs::SyncDeferred();
  } catch (const fs::Error& e) {
    DropHeldTransaction();
    throw Error(std::string("settings file \"") + _file + "\": the files its values name: " + e.what());
  }
  if (!_inTransaction) return;
  try {
    _impl->Exec("COMMIT");
    _inTransaction = false;
    _held.clear();
  } catch (const Error&) {
    DropHeldTransaction();
    throw;
  }
}

void Settings::DropHeldTransaction() {
  if (!_inTransaction) return;
  _inTransaction = false;
  sqlite3_exec(_impl->db, "ROLLBACK", nullptr, nullptr, nullptr);
  // What the batch wrote stays what this process reads: the values were used, only not stored.
  for (auto& [key, value] : _held) _unsaved[key] = std::move(value);
  _held.clear();
}

void Settings::Write(const std::string& key, const std::optional<std::string>& value) {
  try {
    JoinHeldTransaction();
    sqlite3_stmt* s = value ? _impl->set.get() : _impl->del.get();
    if (!s) _impl->Fail("write (read-only store)");
    Use use{s};
    _impl->Bind(s, 1, key);
    if (value) _impl->Bind(s, 2, *value);
    if (sqlite3_step(s) != SQLITE_DONE) _impl->Fail(value ? "write" : "delete");
  } catch (const Error&) {
    // A full disk, a read-only folder, a store that cannot be opened: the write is lost, never
    // the value, which reads back from memory for the rest of the run.
    DropHeldTransaction();
    _unsaved[key] = value;
    throw;
  }
  _unsaved.erase(key);
  if (_inTransaction) _held[key] = value;
}

void Settings::SetString(const std::string& key, const std::string& value) {
  Write(key, value);
  trace::Emit("settings_set", {{"key", key}, {"value", value}});
}

void Settings::DeleteKey(const std::string& key) {
  if (!_impl->db && !fs::Exists(_file) && _unsaved.empty()) return;  // not made yet: no key to delete
  Write(key, std::nullopt);
}

void Settings::ReopenIfGone() {
  if (!_impl->db || fs::Exists(_file)) return;
  // The folder went away under an open store (cleared by the user, by the system): its writes go
  // to a file no one will find. The next use makes it again.
  DropHeldTransaction();
  _impl->Close();
}

std::vector<std::string> Settings::KeysStartingWith(const std::string& prefix) const {
  std::vector<std::string> keys;
  if (!_impl->db) return keys;
  Statement s = _impl->Prepare("SELECT key FROM prefs WHERE substr(key, 1, length(?1)) = ?1");
  _impl->Bind(s.get(), 1, prefix);
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    keys.emplace_back(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(s.get(), 0)));
  }
  if (rc != SQLITE_DONE) _impl->Fail("read");
  return keys;
}

namespace {
Settings::KeyPredicate& ShellKeys() {
  static Settings::KeyPredicate reserved = nullptr;
  return reserved;
}
}  // namespace

void Settings::ReserveKeys(KeyPredicate reserved) { ShellKeys() = reserved; }
bool Settings::Reserved(const std::string& key) { return ShellKeys() && ShellKeys()(key); }

}  // namespace hotshell
