#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "services/fs.h"
#include "support/temp_dir.h"

namespace hotshell::fs {
namespace {

using hotshell::testing::TempDir;

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string ReadText(const std::string& path) {
  Bytes b = ReadAll(path);
  return std::string(b.begin(), b.end());
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// [SECTION] Joins

TEST(FsJoin, JoinsLikeThePlatform) {
  struct Case { const char* folder; const char* name; const char* joined; } cases[] = {
      {"/data/files", "a.bytes", "/data/files/a.bytes"},
      {"/data/files/", "a.bytes", "/data/files/a.bytes"},  // no doubled separator
      {"/data/files//", "a.bytes", "/data/files//a.bytes"},
      {"", "a.bytes", "a.bytes"},
      {"/data/files", "/sdcard/x", "/sdcard/x"},            // an absolute name replaces the folder
      {"/data/files", "img/bg.png", "/data/files/img/bg.png"},
      {"/data/files", "", "/data/files"},
      {"rel", "a", "rel/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Join(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
}

TEST(FsJoinInside, AcceptsNamesThatStayInside) {
  struct Case { const char* name; const char* joined; } cases[] = {
      {"MainCode.dll.bytes", "/cache/MainCode.dll.bytes"},
      {"img/bg.png", "/cache/img/bg.png"},
      {"a/./b", "/cache/a/b"},
      {"a/../b", "/cache/b"},  // normalised, so no ".." reaches the system
      {"./x", "/cache/x"},
      {"...", "/cache/..."},
      {"..x", "/cache/..x"},
      {"背景.png", "/cache/背景.png"},
  };
  for (const auto& c : cases) {
    auto joined = JoinInside("/cache", c.name);
    ASSERT_TRUE(joined.has_value()) << c.name;
    EXPECT_EQ(*joined, c.joined);
  }
  EXPECT_EQ(JoinInside("/cache/", "a"), "/cache/a");
}

TEST(FsJoinInside, RejectsNamesThatLeaveOrAreNotNames) {
  const std::string cases[] = {
      "",  "/etc/passwd", "..", "../x", "a/../../x", "img/../../..", "a/..", ".", "./", "//x",
      std::string("a\0/../../x", 10), std::string("bg.png\0.txt", 11),
  };
  for (const auto& name : cases) EXPECT_FALSE(JoinInside("/cache", name).has_value()) << name;
}

// [SECTION] Queries, folders, delete, read

TEST(FsFiles, ExistsDeleteAndFolders) {
  TempDir dir;
  const std::string file = dir.Write("a.txt", "x");
  EXPECT_TRUE(Exists(file));
  EXPECT_FALSE(FolderExists(file));
  EXPECT_FALSE(Exists(dir.path()));  // a folder is not a file
  EXPECT_TRUE(FolderExists(dir.path()));

  EXPECT_TRUE(Delete(file));
  EXPECT_FALSE(Exists(file));
  EXPECT_FALSE(Delete(file));                 // nothing there any more
  EXPECT_FALSE(Delete(dir / "no/such/file"));
  EXPECT_THROW(Delete(dir.path()), Error);    // a folder is not deleted as a file

  CreateFolders(dir / "x/y/z");
  EXPECT_TRUE(FolderExists(dir / "x/y/z"));
  CreateFolders(dir / "x/y/z");               // already there: fine
  const std::string blocker = dir.Write("f", "");
  EXPECT_THROW(CreateFolders(blocker), Error);
  EXPECT_THROW(CreateFolders(blocker + "/sub"), Error);
}

TEST(FsReadAll, ReadsWholeFilesAndNamesThePathOnFailure) {
  TempDir dir;
  EXPECT_EQ(ReadText(dir.Write("a.bin", std::string("a\0b", 3))), std::string("a\0b", 3));
  EXPECT_TRUE(ReadAll(dir.Write("empty", "")).empty());
  EXPECT_TRUE(Contains(ReadText("/proc/self/status"), "Pid:"));  // stated size 0, content still read

  try {
    ReadAll(dir / "missing");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_TRUE(Contains(e.what(), dir / "missing")) << e.what();
    EXPECT_TRUE(Contains(e.what(), "No such file or directory")) << e.what();
  }
  EXPECT_THROW(ReadAll(dir.path()), Error);
}

// [SECTION] Atomic write

TEST(FsWriteAtomic, ReplacesTheFileAndLeavesNothingElse) {
  TempDir dir;
  const std::string target = dir.Write("cache/a.bytes", "old bytes, longer than the new ones");
  WriteAtomic(target, ToBytes("new"));
  EXPECT_EQ(ReadText(target), "new");
  WriteAtomic(dir / "cache/b.bytes", {});
  EXPECT_TRUE(Exists(dir / "cache/b.bytes"));
  EXPECT_EQ(Names(dir / "cache"), (std::vector<std::string>{"a.bytes", "b.bytes"}));
}

// A deferred write is in place at once; the barrier flushes each file once and skips one that
// went meanwhile, or whose folder did.
TEST(FsWriteAtomic, DeferredWritesAreFlushedByTheBarrier) {
  TempDir dir;
  fs::SyncDeferred();
  fs::WriteAtomic(dir / "a", Bytes{1, 2}, fs::Sync::AtBarrier);
  fs::WriteAtomic(dir / "a", Bytes{3}, fs::Sync::AtBarrier);
  fs::WriteAtomic(dir / "b", Bytes{4}, fs::Sync::AtBarrier);
  fs::WriteAtomic(dir / "gone", Bytes{5}, fs::Sync::AtBarrier);
  fs::CreateFolders(dir / "staging/inner");
  fs::WriteAtomic(dir / "staging/inner/c", Bytes{6}, fs::Sync::AtBarrier);
  EXPECT_EQ(fs::ReadAll(dir / "a"), Bytes{3});
  fs::Delete(dir / "gone");
  std::filesystem::remove_all(dir / "staging");
  EXPECT_EQ(fs::SyncDeferred(), 2u);
  EXPECT_EQ(fs::SyncDeferred(), 0u);
}

// Past a few files the barrier flushes their file system once: still each file counts once and
// one that went is skipped.
TEST(FsWriteAtomic, ABarrierOfManyFilesFlushesEachOnce) {
  TempDir dir;
  fs::SyncDeferred();
  for (int i = 0; i < 40; ++i) fs::WriteAtomic(dir / ("f" + std::to_string(i)), Bytes{1}, fs::Sync::AtBarrier);
  fs::WriteAtomic(dir / "f0", Bytes{2}, fs::Sync::AtBarrier);
  fs::Delete(dir / "f39");
  EXPECT_EQ(fs::SyncDeferred(), 39u);
  EXPECT_EQ(fs::ReadAll(dir / "f0"), Bytes{2});
  EXPECT_EQ(fs::SyncDeferred(), 0u);
}

TEST(FsWriteAtomic, FailuresThrowNamingThePathAndKeepTheOldState) {
  TempDir dir;
  dir.Write("file", "i am a file");
  dir.Write("folder/inner", "keep");
  struct Case { std::string path; const char* reason; } cases[] = {
      {dir / "missing/a.bytes", "No such file or directory"},
      {dir / "file/a.bytes", "Not a directory"},
      {dir / "folder", "Is a directory"},  // fails at the rename: the temporary file must go
      {dir / "folder/", "Invalid argument"},
  };
  for (const auto& c : cases) {
    try {
      WriteAtomic(c.path, ToBytes("new"));
      ADD_FAILURE() << c.path;
    } catch (const Error& e) {
      EXPECT_TRUE(Contains(e.what(), c.path)) << e.what();
      EXPECT_TRUE(Contains(e.what(), c.reason)) << e.what();
    }
  }
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"file", "folder"}));
  EXPECT_EQ(ReadText(dir / "file"), "i am a file");
  EXPECT_EQ(Names(dir / "folder"), std::vector<std::string>{"inner"});
}

// Root writes into any folder whatever its mode, so the write runs in a child process that has
// given up root; as an ordinary user the folder's mode alone refuses it.
TEST(FsWriteAtomic, ReadOnlyFolderThrowsAndKeepsTheOldFile) {
  TempDir dir;
  const std::string folder = dir / "ro";
  const std::string target = dir.Write("ro/a.bytes", "old");
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(folder.c_str(), 0555);

  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    int code = 1;
    std::string message = "no error";
    try {
      WriteAtomic(target, ToBytes("new bytes"));
    } catch (const Error& e) {
      code = 0;
      message = e.what();
    } catch (...) {
      code = 2;
    }
    ssize_t ignored = ::write(pipeFds[1], message.data(), message.size());
    (void)ignored;
    ::_exit(code);
  }
  ::close(pipeFds[1]);
  std::string message;
  char buf[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << message;
  EXPECT_TRUE(Contains(message, target)) << message;
  EXPECT_TRUE(Contains(message, "Permission denied")) << message;
  EXPECT_EQ(ReadText(target), "old");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"a.bytes"});
}

// A child rewrites a 64 MiB file over and over and is killed at moments spread over the write.
// After every kill the target must be the old bytes (or absent, before the first write) or the
// complete new bytes. The killed writer's temporary file may remain: at most one per kill,
// recognisable by its name. Nothing reads such files; we accept them rather than have every
// write sweep its folder and risk removing a file another writer is still filling.
TEST(FsRemoveStaleTemporaries, RemovesOnlyWhatAtomicWritesLeave) {
  TempDir dir;
  const std::vector<std::string> ours = {".a.bytes.tmp-1f2-3-abc", ".MainCode.dll.bytes.tmp-0-0-0"};
  const std::vector<std::string> kept = {"a.bytes", ".hidden", ".a.tmp-", ".a.tmp-1-2", ".a.tmp-1-2-x", "b.tmp-1-2-3",
                                         ".a.tmp-1-2-3-4", ".a.tmp-1--3"};
  for (const std::string& name : ours) dir.Write(name, "x");
  for (const std::string& name : kept) dir.Write(name, "x");
  fs::CreateFolders(dir / ".sub.tmp-1-2-3");  // a folder is never ours
  EXPECT_EQ(fs::RemoveStaleTemporaries(dir.path()), ours.size());
  for (const std::string& name : ours) EXPECT_FALSE(fs::Exists(dir / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::Exists(dir / name)) << name;
  EXPECT_TRUE(fs::FolderExists(dir / ".sub.tmp-1-2-3"));
  EXPECT_EQ(fs::RemoveStaleTemporaries(dir / "missing"), 0u);
}

TEST(FsWriteAtomic, KilledWriterNeverLeavesAPartialFile) {
  TempDir dir;
  const std::string target = dir / "big.bin";
  const std::string tempPrefix = ".big.bin.tmp-";
  Bytes fresh(64u << 20);
  uint32_t x = 12345;
  for (auto& b : fresh) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  const Bytes old = ToBytes("old bytes");

  const int delaysMs[] = {0, 3, 10, 25, 50, 90};
  int killedMidWrite = 0;
  for (size_t round = 0; round < std::size(delaysMs); ++round) {
    if (round > 0) WriteAtomic(target, old);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      if (::write(ready[1], "r", 1) != 1) ::_exit(3);
      try {
        for (;;) WriteAtomic(target, fresh);
      } catch (...) {
        ::_exit(2);
      }
    }
    ::close(ready[1]);
    char r;
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    ::close(ready[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(delaysMs[round]));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended on its own, status " << status;

    if (Exists(target)) {
      const Bytes now = ReadAll(target);
      const bool whole = now == fresh || (round > 0 && now == old);
      EXPECT_TRUE(whole) << "round " << round << ": target has " << now.size() << " bytes";
    } else {
      EXPECT_EQ(round, 0u) << "the old file vanished";
    }
    int leftovers = 0;
    for (const auto& name : Names(dir.path())) {
      if (name == "big.bin") continue;
      EXPECT_EQ(name.rfind(tempPrefix, 0), 0u) << "unexpected file " << name;
      std::filesystem::remove(dir / name);
      ++leftovers;
    }
    EXPECT_LE(leftovers, 1) << "round " << round;
    killedMidWrite += leftovers;
  }
  // The rounds are only worth something if kills really landed inside a write.
  EXPECT_GE(killedMidWrite, 1);
}

}  // namespace
}  // namespace hotshell::fs
