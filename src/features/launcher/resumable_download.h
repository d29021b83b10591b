#pragma once
// A large download of a signed release that survives being cut: the prefix that arrived before a
// failure is kept beside the content store (<data>/store/partial/<sha256>, with a small sidecar
// <sha256>.info naming the URL, the CDN's validator and the prefix's length and SHA-256), and the
// next try asks only for the rest ("Range: bytes=N-", "If-Range: <validator>").
//
// A prefix is kept only when the CDN gave a validator (a strong ETag, else Last-Modified): without
// one a later answer cannot be known to continue the same bytes. A 206 that continues the prefix
// is appended; a 200 (ranges ignored, or the validator changed) is the whole file; any other
// answer to a range drops the prefix and asks for the whole file once more. The joined file is
// the caller's to check whole (size and SHA-256 of the release) before it is used.
//
// Crash safety: the prefix is written before its sidecar, each atomically, and a prefix is used
// only when its sidecar's length and SHA-256 match it, so after a kill at any moment no sidecar
// vouches for bytes that are not there.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "services/bytes.h"
#include "services/http.h"

namespace hotshell {

class ResumableDownload {
 public:
  struct Target {
    std::string url;
    std::string sha256;  // of the whole file, as the release names it
    int64_t size = 0;    // of the whole file
  };
  static constexpr int64_t kMinBytes = int64_t{1} << 20;  // smaller files are always fetched whole

  // A plain download of `url`: no extra headers, nothing kept.
  explicit ResumableDownload(std::string url) { _target.url = std::move(url); }
  // A download of `target` that may continue a prefix held in `folder` (created when missing).
  // Partials of digests outside `named` and the leftovers of killed writes are removed; a held
  // prefix that its sidecar does not vouch for is dropped. Throws fs::Error when the folder
  // cannot be made.
  ResumableDownload(std::string folder, Target target, const std::set<std::string>& named);

  // How Start sends its GET (the launcher bounds a signed file by its size); Client::Main's Get
  // when not given.
  using Starter = std::function<std::shared_ptr<http::Request>(const std::string& url, const http::Headers& headers)>;
  void StartWith(Starter starter) { _starter = std::move(starter); }

  bool resumable() const { return !_folder.empty(); }
  int64_t heldBytes() const { return static_cast<int64_t>(_held.size()); }

  // Starts the GET: a range request when a prefix is held.
  std::shared_ptr<http::Request> Start();
  // After the request finished: true when it answered the range with something that does not
  // continue the prefix (a 206 of other bytes, 416); the prefix is then dropped and the next
  // Start asks for the whole file.
  bool MustRestart(const http::Request& request);
  // After a failed request: keeps the bytes that arrived, appended to the prefix they continue
  // or as a new prefix of a whole answer with a validator; anything else keeps nothing new.
  void KeepPrefix(const http::Request& request);
  // After a successful request: the whole file (the prefix joined with the 206 body, or the
  // body); the partial is removed from the folder either way.
  Bytes Finish(http::Request& request);
  int64_t resumedBytes() const { return _resumed; }  // bytes the last Finish took from the prefix

  // The partial folder beside a content store folder.
  static std::string FolderBeside(const std::string& storeFolder);

 private:
  bool Continues(const http::Request& request) const;  // a 206 whose Content-Range follows the prefix
  void Load();
  void Save(ByteView prefix, const std::string& validator);
  void Drop(const std::string& reason);
  std::string DataPath() const;
  std::string SidecarPath() const;

  std::string _folder;  // empty: a plain download
  Target _target;
  Bytes _held;          // the verified prefix, reserved to the whole size
  std::string _validator;
  int64_t _resumed = 0;
  Starter _starter;
};

}  // namespace hotshell
