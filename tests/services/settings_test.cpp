#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "services/fs.h"
#include "services/settings.h"
#include "services/trace.h"
#include "support/small_tmpfs.h"
#include "support/temp_dir.h"
#include "support/trace_reader.h"

namespace hotshell {
namespace {

using hotshell::testing::TempDir;

// A second, plain connection to look at the file the way any SQLite tool would.
class RawDb {
 public:
  explicit RawDb(const std::string& file) {
    if (sqlite3_open_v2(file.c_str(), &_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(_db));
  }
  ~RawDb() { sqlite3_close_v2(_db); }
  // Rows of a query, columns joined with '|'.
  std::vector<std::string> Rows(const char* sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(_db, sql, -1, &s, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(_db));
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        if (i) row += '|';
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        row += t ? t : "NULL";
      }
      rows.push_back(row);
    }
    sqlite3_finalize(s);
    return rows;
  }
  void Exec(const char* sql) {
    if (sqlite3_exec(_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(_db));
  }

 private:
  sqlite3* _db = nullptr;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Settings, ValuesPersistAcrossReopening) {
  TempDir dir;
  const std::string file = dir / "prefs.sqlite3";
  const std::pair<std::string, std::string> values[] = {
      {"aotversion", "1.0.3"},
      {"assemblyversionMainCode.dll.bytes", "2"},
      {"it's \"quoted\"", "'); DROP TABLE prefs; --"},
      {"加载", "正在加载：资源"},
      {"empty", ""},
      {"", "empty key"},
      {std::string("nul\0key", 7), std::string("a\0b", 3)},
  };
  {
    Settings s(file);
    for (const auto& [k, v] : values) s.SetString(k, v);
    s.SetString("aotversion", "1.0.4");  // overwrite
    s.SetString("gone", "x");
    s.DeleteKey("gone");
  }
  Settings s(file);
  EXPECT_EQ(s.GetString("aotversion"), "1.0.4");
  for (const auto& [k, v] : values) {
    if (k == "aotversion") continue;
    EXPECT_EQ(s.Find(k), v) << k;
  }
  EXPECT_FALSE(s.HasKey("gone"));
  EXPECT_FALSE(s.Find("missing").has_value());
  EXPECT_EQ(s.GetString("missing", "fallback"), "fallback");
  EXPECT_EQ(s.GetString("missing"), "");
  EXPECT_TRUE(s.HasKey("empty"));  // an empty value is still a value
  EXPECT_EQ(RawDb(file).Rows("SELECT count(*) FROM prefs"), std::vector<std::string>{"7"});
}

// A fresh store reads as empty without being made; its first write makes it.
TEST(Settings, AStoreIsMadeByItsFirstWrite) {
  TempDir dir;
  const std::string file = dir / "prefs.sqlite3";
  Settings s(file);
  EXPECT_FALSE(s.HasKey("aotbgpath"));
  s.DeleteKey("aotbgpath");
  EXPECT_FALSE(fs::Exists(file));
  s.SetString("aotbgpath", "bg.png");
  EXPECT_TRUE(fs::Exists(file));
  EXPECT_EQ(Settings(file).GetString("aotbgpath"), "bg.png");
}

// Write-ahead logged while open; once closed, everything is back in prefs.sqlite3 alone.
TEST(Settings, FileHoldsExactlyThePrefsTableInOneFile) {
  TempDir dir;
  const std::string file = dir / "prefs.sqlite3";
  {
    Settings s(file);
    s.SetString("k", "v");
    EXPECT_EQ(RawDb(file).Rows("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  }
  EXPECT_FALSE(fs::Exists(file + "-wal"));
  RawDb raw(file);
  EXPECT_EQ(raw.Rows("SELECT key, value FROM prefs"), std::vector<std::string>{"k|v"});
  EXPECT_EQ(raw.Rows("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_autoindex%'"),
            std::vector<std::string>{"table|prefs"});
  // cid|name|type|notnull|default|pk
  EXPECT_EQ(raw.Rows("PRAGMA table_info(prefs)"),
            (std::vector<std::string>{"0|key|TEXT|0|NULL|1", "1|value|TEXT|1|NULL|0"}));
  EXPECT_FALSE(fs::Exists(file + "-journal"));
}

// The writer is killed right after SetString returns, without closing anything: the value
// must already be committed.
TEST(Settings, EachWriteIsCommittedWhenItReturns) {
  TempDir dir;
  const std::string file = dir / "prefs.sqlite3";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      Settings s(file);
      s.SetString("aotversion", "7");
    } catch (...) {
      ::_exit(2);
    }
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(Settings(file).GetString("aotversion"), "7");
}

// A held batch: a writer names a file it wrote for the barrier, and is killed before or after
// the barrier. Before, the old value stays (reads in the batch saw the new one); after, the new
// value is committed and names the whole file. Either way no value names a file that is not there.
TEST(Settings, AHeldBatchCommitsAtItsBarrierOnly) {
  for (const bool barrier : {false, true}) {
    TempDir dir;
    const std::string file = dir / "prefs.sqlite3";
    Settings(file).SetString("image", "old");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        Settings s(file);
        s.Hold();
        fs::WriteAtomic(dir / "new.bytes", Bytes(1 << 20, 7), fs::Sync::AtBarrier);
        s.SetString("image", "new");
        if (s.GetString("image") != "new") ::_exit(3);
        if (barrier) s.Barrier();
        ::kill(::getpid(), SIGKILL);  // with the store still open
      } catch (...) {
        ::_exit(2);
      }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const std::string value = Settings(file).GetString("image");
    EXPECT_EQ(value, barrier ? "new" : "old") << "barrier " << barrier;
    if (value == "new") {
      EXPECT_EQ(fs::ReadAll(dir / "new.bytes"), Bytes(1 << 20, 7));
    }
  }
}

// Closing a store that holds a batch commits it after the files' flush, as a barrier does.
TEST(Settings, ClosingRunsTheBarrier) {
  TempDir dir;
  const std::string file = dir / "prefs.sqlite3";
  {
    Settings s(file);
    s.Hold();
    fs::WriteAtomic(dir / "a.bytes", Bytes(10, 1), fs::Sync::AtBarrier);
    s.SetString("a", "1");
    EXPECT_TRUE(s.holding());
  }
  EXPECT_EQ(Settings(file).GetString("a"), "1");
  EXPECT_EQ(fs::SyncDeferred(), 0u) << "the barrier took the deferred file";
}

TEST(Settings, WaitsForAnotherConnectionsLock) {
  TempDir dir;
  const std::string file = dir / "prefs.sqlite3";
  Settings s(file);
  s.SetString("made", "by its first write");
  RawDb other(file);
  other.Exec("BEGIN EXCLUSIVE");
  std::thread release([&other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    other.Exec("COMMIT");
  });
  EXPECT_NO_THROW(s.SetString("k", "v"));
  release.join();
  EXPECT_EQ(s.GetString("k"), "v");
}

TEST(Settings, ErrorsNameTheFileAndTheReason) {
  TempDir dir;
  struct Case { std::string file; const char* reason; } cases[] = {
      {dir.Write("garbage.sqlite3", std::string(4096, 'x')), "file is not a database"},
      {dir / "missing/prefs.sqlite3", "unable to open database file"},
  };
  for (const auto& c : cases) {
    try {
      Settings s(c.file);
      ADD_FAILURE() << c.file;
    } catch (const Settings::Error& e) {
      EXPECT_TRUE(Contains(e.what(), c.file)) << e.what();
      EXPECT_TRUE(Contains(e.what(), c.reason)) << e.what();
    }
  }
}

TEST(Settings, SetStringIsTraced) {
  TempDir dir;
  trace::Open(dir / "trace.jsonl");
  Settings s(dir / "prefs.sqlite3");
  s.SetString("aotversion", "1.0\"");
  trace::Close();
  const auto events = testing::TraceReader(dir / "trace.jsonl").Events("settings_set");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].value("key", ""), "aotversion");
  EXPECT_EQ(events[0].value("value", ""), "1.0\"");
}

TEST(SettingsMain, OpensPrefsInTheFolderLastGiven) {
  TempDir dir;
  Settings::UseFolder("");
  EXPECT_THROW(Settings::Main(), Settings::Error);

  const std::string first = dir / "data/first";  // not there yet: made on first use
  Settings::UseFolder(first);
  Settings::Main().SetString("aotversion", "1");
  EXPECT_EQ(Settings::Main().file(), first + "/prefs.sqlite3");
  EXPECT_TRUE(fs::Exists(first + "/prefs.sqlite3"));

  Settings::UseFolder(dir / "second");
  EXPECT_EQ(Settings::Main().GetString("aotversion", "none"), "none");
  Settings::Main().SetString("aotversion", "2");

  Settings::UseFolder(first);
  EXPECT_EQ(Settings::Main().GetString("aotversion"), "1");

  Settings::UseFolder(dir.Write("a-file", "") + "/sub");  // the folder cannot be made
  EXPECT_THROW(Settings::Main(), Settings::Error);
  Settings::UseFolder("");  // closes the store before its folder is removed
}

// [SECTION] A phone's storage: full, read-only

// A store on a small tmpfs of its own; skips (with the reason) where mounting is not allowed.
struct StoreOnTmpfs {
  TempDir dir{"hotshell-settings-tmpfs"};
  std::unique_ptr<testing::SmallTmpfs> fs;
  std::string file() const { return dir / "prefs.sqlite3"; }
  explicit StoreOnTmpfs(std::string& whyNot) { fs = testing::SmallTmpfs::Mount(dir.path(), 512 * 1024, whyNot); }
};

// A write the disk refuses throws, and the value is what this process reads from then on; a held
// batch whose commit fails keeps its values the same way. Once space returns, writes are stored.
TEST(SettingsStorage, AFailedWriteKeepsItsValueInMemory) {
  std::string whyNot;
  StoreOnTmpfs t(whyNot);
  if (!t.fs) GTEST_SKIP() << whyNot;
  Settings s(t.file());
  s.SetString("aotversion", "1.0.0");
  t.fs->Fill(0);
  EXPECT_THROW(s.SetString("aotversion", std::string(64 * 1024, '1')), Settings::Error);
  EXPECT_EQ(s.GetString("aotversion"), std::string(64 * 1024, '1'));
  s.Hold();
  EXPECT_THROW(
      {
        for (int i = 0; i < 64; ++i) s.SetString("assemblyversion" + std::to_string(i), std::string(4096, 'v'));
        s.Barrier();
      },
      Settings::Error);
  EXPECT_EQ(s.GetString("assemblyversion0"), std::string(4096, 'v'));
  t.fs->Unfill();
  s.SetString("aotversion", "1.0.1");
  EXPECT_EQ(Settings(t.file()).GetString("aotversion"), "1.0.1");
}

// A store whose open failed (no room to make it) is opened again at its next use.
TEST(SettingsStorage, AStoreThatCouldNotBeMadeIsMadeAtTheNextUse) {
  std::string whyNot;
  StoreOnTmpfs t(whyNot);
  if (!t.fs) GTEST_SKIP() << whyNot;
  Settings::UseFolder(t.dir.path());
  t.fs->Fill(0);
  EXPECT_THROW(Settings::Main().SetString("aotversion", "1.0.1"), Settings::Error);
  EXPECT_EQ(Settings::Main().GetString("aotversion"), "1.0.1");
  t.fs->Unfill();
  Settings::Main().SetString("aotversion", "1.0.2");
  Settings::UseFolder("");
  EXPECT_EQ(Settings(t.file()).GetString("aotversion"), "1.0.2");
}

// A folder that cannot be written holding a store: read without WAL, writes kept in memory.
TEST(SettingsStorage, AReadOnlyFolderIsReadWithoutWal) {
  std::string whyNot;
  StoreOnTmpfs t(whyNot);
  if (!t.fs) GTEST_SKIP() << whyNot;
  {
    Settings s(t.file());
    s.SetString("aotversion", "1.0.1");
  }
  t.fs->ReadOnly(true);
  Settings s(t.file());
  EXPECT_TRUE(s.readOnly());
  EXPECT_EQ(s.GetString("aotversion"), "1.0.1");
  EXPECT_THROW(s.SetString("aotversion", "1.0.2"), Settings::Error);
  EXPECT_EQ(s.GetString("aotversion"), "1.0.2");
  EXPECT_FALSE(fs::Exists(t.file() + "-wal"));
  t.fs->ReadOnly(false);
}

}  // namespace
}  // namespace hotshell
