// File system on std::filesystem and POSIX.
//   [SECTION] Queries and folders
//   [SECTION] Path joins
//   [SECTION] Atomic write
//   [SECTION] Whole-file read
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "services/fs.h"

namespace hotshell::fs {
namespace {

std::string Reason(int err) { return std::error_code(err, std::generic_category()).message(); }

// Arguments allocate nothing, so errno passed straight in is still the failing call's.
[[noreturn]] void Fail(const char* what, const std::string& path, const char* step, int err) {
  std::string message = std::string(what) + " \"" + path + "\"";
  if (*step) message += std::string(" (") + step + ")";
  throw Error(message + ": " + Reason(err));
}

// Closes the descriptor and removes the temporary file unless the write was committed.
struct TempFile {
  std::string path;
  int fd = -1;
  bool committed = false;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!committed && !path.empty()) ::unlink(path.c_str());
  }
};

// Some file systems cannot sync a folder; the rename itself has still happened.
bool SyncFolder(const std::string& folder, int& err) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return false;
  }
  int rc = ::fsync(fd);
  err = errno;
  ::close(fd);
  return rc == 0 || err == EINVAL;
}

// A name for the temporary file that stays under the usual 255-byte limit.
std::string TempPrefix(const std::string& folder, std::string base) {
  constexpr size_t kMaxBase = 200;
  if (base.size() > kMaxBase) {
    size_t cut = kMaxBase;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;  // UTF-8 boundary
    base.resize(cut);
  }
  return Join(folder, "." + base + ".tmp-");
}

std::string UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%x-%x-%llx", static_cast<unsigned>(::getpid()), ++counter,
                static_cast<unsigned long long>(now) & 0xffffffffffull);
  return buf;
}

// Past this many files a barrier flushes their file system as a whole.
constexpr size_t kManyDeferredFiles = 16;

// Flushes the whole file system holding fd. The system call itself: phones' C library names it
// only from recent releases on.
int SyncFileSystem(int fd) {
#ifdef SYS_syncfs
  return static_cast<int>(::syscall(SYS_syncfs, fd));
#else
  errno = ENOSYS;
  return -1;
#endif
}

// Files whose device flush waits for SyncDeferred, with their folders.
struct Deferred {
  std::mutex lock;
  std::vector<std::string> files;
  std::set<std::string> folders;
};

Deferred& deferred() {
  static Deferred d;
  return d;
}

}  // namespace

// [SECTION] Queries and folders

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Delete(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  Fail("cannot delete", path, "", errno);
}

void CreateFolders(const std::string& path) {
  if (path.empty()) throw Error("cannot create folder \"\": empty path");
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) throw Error("cannot create folder \"" + path + "\": " + ec.message());
  if (!FolderExists(path)) Fail("cannot create folder", path, "", EEXIST);
}

// [SECTION] Path joins

std::string Join(const std::string& folder, const std::string& name) {
  if (name.empty()) return folder;
  if (name.front() == '/' || folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::optional<std::string> JoinInside(const std::string& folder, const std::string& name) {
  if (name.empty() || name.front() == '/') return std::nullopt;                // guard: empty, absolute
  if (name.find('\0') != std::string::npos) return std::nullopt;               // guard: NUL cuts the path
  const std::filesystem::path normal = std::filesystem::path(name).lexically_normal();
  if (normal.empty()) return std::nullopt;
  const std::string first = normal.begin()->string();
  if (first == "." || first == "..") return std::nullopt;                      // guard: the folder or above
  return Join(folder, normal.string());
}

// [SECTION] Atomic write

void WriteAtomic(const std::string& path, ByteView bytes, Sync sync) {
  const std::filesystem::path target(path);
  if (path.empty() || !target.has_filename()) Fail("cannot write", path, "no file name", EINVAL);
  // Built in one expression: assigning "." afterwards trips g++ 12's false -Wrestrict at -O3.
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");

  TempFile temp;
  const std::string prefix = TempPrefix(folder, target.filename().string());
  int err = EEXIST;
  for (int attempt = 0; attempt < 16 && temp.fd < 0 && err == EEXIST; ++attempt) {
    std::string candidate = prefix + UniqueSuffix();
    temp.fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);  // mode under umask
    err = errno;
    if (temp.fd >= 0) temp.path = std::move(candidate);
  }
  if (temp.fd < 0) Fail("cannot write", path, "create temporary file", err);

  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(temp.fd, p, std::min<size_t>(left, size_t{1} << 30));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("cannot write", path, "write temporary file", errno);
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (sync == Sync::Now) {
    if (::fsync(temp.fd) != 0) Fail("cannot write", path, "flush temporary file", errno);
  } else {
    // Start the write-back now, so the barrier mostly finds it done. Advice only: errors wait
    // for the barrier's flush.
    ::sync_file_range(temp.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  int fd = temp.fd;
  temp.fd = -1;
  if (::close(fd) != 0) Fail("cannot write", path, "close temporary file", errno);
  if (::rename(temp.path.c_str(), path.c_str()) != 0) Fail("cannot write", path, "rename", errno);
  temp.committed = true;

  if (sync == Sync::AtBarrier) {
    Deferred& d = deferred();
    std::lock_guard<std::mutex> hold(d.lock);
    d.files.push_back(path);
    d.folders.insert(folder);
    return;
  }
  // The new name is only durable once the folder entry is on the device.
  if (!SyncFolder(folder, err)) Fail("cannot write", path, "flush folder", err);
}

size_t SyncDeferred() {
  std::vector<std::string> files;
  std::set<std::string> folders;
  {
    Deferred& d = deferred();
    std::lock_guard<std::mutex> hold(d.lock);
    files.swap(d.files);
    folders.swap(d.folders);
  }
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  std::string firstError;
  size_t flushed = 0;
  // Each new file's flush is a journal commit of its own: past a few files, one flush of their
  // file system (once per device) is much shorter and makes all of them durable just the same
  // (it reports a failed write-back from Linux 5.8 on, as each file's flush does).
  std::set<dev_t> flushedDevices;
  const bool many = files.size() > kManyDeferredFiles;
  for (const std::string& file : files) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENOENT && firstError.empty()) firstError = "cannot flush \"" + file + "\": " + Reason(errno);
      continue;  // removed since: nothing of it needs to last
    }
    struct stat st {};
    int rc = 0;
    if (!many || ::fstat(fd, &st) != 0) {
      rc = ::fdatasync(fd);
    } else if (flushedDevices.insert(st.st_dev).second) {
      rc = SyncFileSystem(fd);
      if (rc != 0) flushedDevices.erase(st.st_dev);  // each of its files tries on its own
      if (rc != 0) rc = ::fdatasync(fd);
    }
    const int err = errno;
    ::close(fd);
    if (rc == 0 || err == EINVAL) ++flushed;
    else if (firstError.empty()) firstError = "cannot flush \"" + file + "\": " + Reason(err);
  }
  for (const std::string& folder : folders) {
    int err = 0;
    // A folder removed since (a release's staging files, say) holds nothing that needs to last.
    if (!SyncFolder(folder, err) && err != ENOENT && firstError.empty())
      firstError = "cannot flush folder \"" + folder + "\": " + Reason(err);
  }
  if (!firstError.empty()) throw Error(firstError);
  return flushed;
}

// [SECTION] Whole-file read

Bytes ReadAll(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot read", path, "", errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st;
  if (::fstat(fd, &st) != 0) Fail("cannot read", path, "", errno);
  if (S_ISDIR(st.st_mode)) Fail("cannot read", path, "", EISDIR);

  // Read straight into a buffer of the stated size, then on to the end: the size is only a
  // hint (files under /proc report 0, and a file may change while it is read).
  Bytes out(st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0);
  size_t used = 0;
  while (used < out.size()) {
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("cannot read", path, "", errno);
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  out.resize(used);
  uint8_t chunk[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("cannot read", path, "", errno);
    if (n == 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  return out;
}

namespace {
// ".<name>.tmp-<pid>-<counter>-<time>", the three parts in lowercase hexadecimal.
bool IsOurTemporary(const std::string& name) {
  if (name.size() < 2 || name[0] != '.') return false;
  const size_t mark = name.rfind(".tmp-");
  if (mark == std::string::npos || mark == 0) return false;
  int parts = 1;
  size_t digits = 0;
  for (size_t i = mark + 5; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '-') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
      ++digits;
    } else {
      return false;
    }
  }
  return parts == 3 && digits > 0;
}
}  // namespace

size_t RemoveStaleTemporaries(const std::string& folder) {
  std::error_code ec;
  size_t removed = 0;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fileEc;
    if (!it->is_regular_file(fileEc) || !IsOurTemporary(it->path().filename().string())) continue;
    if (std::filesystem::remove(it->path(), fileEc)) ++removed;
  }
  return removed;
}

}  // namespace hotshell::fs
