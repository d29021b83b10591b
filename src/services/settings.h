#pragma once
// Settings store: string values by key that persist across runs.
// SQLite table prefs(key TEXT PRIMARY KEY, value TEXT NOT NULL) in prefs.sqlite3 of the writable
// data folder; each write is committed when it returns (it survives a kill of the process), and
// durable on the device at the next checkpoint (see settings.cpp for what a power cut may undo).
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace hotshell {

class Settings {
 public:
  struct Error : std::runtime_error {  // names the file and SQLite's reason
    using std::runtime_error::runtime_error;
  };

  explicit Settings(const std::string& file);  // opens, or makes it at the first write; throws Error
  ~Settings();
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // The store of the running app: prefs.sqlite3 in the folder last given to UseFolder (the
  // engine gives it the writable data folder), opened on first use and the folder made if needed.
  // UseFolder closes an open one. Main throws Error while no folder has been given.
  static Settings& Main();
  static void UseFolder(const std::string& folder);

  std::string GetString(const std::string& key, const std::string& fallback = "") const;
  std::optional<std::string> Find(const std::string& key) const;
  void SetString(const std::string& key, const std::string& value);  // traced as settings_set
  bool HasKey(const std::string& key) const;
  void DeleteKey(const std::string& key);
  std::vector<std::string> KeysStartingWith(const std::string& prefix) const;

  // The keys the shell keeps for itself: game code may read them but never write or delete them
  // (its calls check Reserved; the store itself does not). Named once by the launcher.
  using KeyPredicate = bool (*)(const std::string& key);
  static void ReserveKeys(KeyPredicate reserved);
  static bool Reserved(const std::string& key);
  const std::string& file() const { return _file; }

  // Batching for a writer whose values name files it wrote with fs::Sync::AtBarrier: after Hold,
  // writes join one open transaction (reads here see them; a kill drops them all, leaving the old
  // values) until Barrier flushes those files (fs::SyncDeferred) and then commits. Closing the
  // store runs the barrier. Barrier without Hold only flushes the files. Throws Error.
  void Hold();
  void Barrier();
  bool holding() const { return _holding; }

  // A write that fails (a full disk, a read-only folder) still throws Error, but its value is what
  // reads of the key give for the rest of the process, and so are the values of a held batch whose
  // commit failed. A store whose open failed is opened again at its next use; one that can only be
  // read (its folder cannot be written) is opened read-only.
  bool readOnly() const;
  // Closes a store whose file was removed under it, so that the next use makes it again.
  void ReopenIfGone();

 private:
  struct Deferred {};
  Settings(const std::string& file, Deferred);  // opened by its first use
  struct Impl;
  std::string _file;
  std::unique_ptr<Impl> _impl;
  bool _holding = false;
  bool _inTransaction = false;
  std::map<std::string, std::optional<std::string>> _unsaved;  // values whose write failed; none: deleted
  std::map<std::string, std::optional<std::string>> _held;     // written in the open batch
  void JoinHeldTransaction();
  void DropHeldTransaction();
  void Write(const std::string& key, const std::optional<std::string>& value);
  void EnsureOpen();
};

}  // namespace hotshell
