// A large download that continues where the last try was cut.
//
// [SECTION] Validators and Content-Range
// [SECTION] The sidecar
// [SECTION] The download
#include "features/launcher/resumable_download.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "features/launcher/content_store.h"
#include "services/crypto.h"
#include "services/fs.h"
#include "services/trace.h"

namespace hotshell {
namespace {

namespace sfs = std::filesystem;

constexpr size_t kMaxValidator = 256;        // longer validators are not kept
constexpr int64_t kMaxSidecarBytes = 4096;   // a longer sidecar is not read, only dropped
constexpr std::string_view kSidecarMagic = "hotshell-partial 1";
constexpr std::string_view kSidecarSuffix = ".info";

// [SECTION] Validators and Content-Range

bool Printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

bool UsableValidator(std::string_view value) {
  return !value.empty() && value.size() <= kMaxValidator && Printable(value);
}

// The validator an If-Range may carry: a strong ETag, else Last-Modified (a weak ETag may not
// be sent in If-Range); empty when the CDN gave neither.
std::string ValidatorOf(const http::Request& request) {
  const std::string etag = request.responseHeader("ETag");
  if (UsableValidator(etag) && etag.front() == '"') return etag;
  const std::string modified = request.responseHeader("Last-Modified");
  return UsableValidator(modified) ? modified : std::string();
}

bool ParseCount(std::string_view digits, int64_t& value) {
  if (digits.empty() || digits.size() > 18) return false;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return error == std::errc() && end == digits.data() + digits.size();
}

struct ContentRange {
  int64_t first = 0, last = 0, total = 0;
};

// "bytes FIRST-LAST/TOTAL", nothing else (no "*", no unknown total).
std::optional<ContentRange> ParseContentRange(std::string_view value) {
  constexpr std::string_view kUnit = "bytes ";
  if (!value.starts_with(kUnit)) return std::nullopt;
  value.remove_prefix(kUnit.size());
  const size_t dash = value.find('-'), slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  ContentRange range;
  if (!ParseCount(value.substr(0, dash), range.first) || !ParseCount(value.substr(dash + 1, slash - dash - 1), range.last) ||
      !ParseCount(value.substr(slash + 1), range.total))
    return std::nullopt;
  return range;
}

// [SECTION] The sidecar

struct Sidecar {
  std::string url;
  std::string validator;
  int64_t bytes = 0;
  std::string sha256;
};

std::string Format(const Sidecar& s) {
  return std::string(kSidecarMagic) + "\nurl " + s.url + "\nvalidator " + s.validator + "\nbytes " +
         std::to_string(s.bytes) + "\nsha256 " + s.sha256 + "\n";
}

// Exactly the five lines Format writes, in order; anything else is no sidecar.
std::optional<Sidecar> ParseSidecar(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // every line ends in a newline
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (lines.size() != 5 || lines[0] != kSidecarMagic) return std::nullopt;
  constexpr std::string_view kKeys[] = {"url ", "validator ", "bytes ", "sha256 "};
  std::string_view values[4];
  for (size_t i = 0; i < 4; ++i) {
    if (!lines[i + 1].starts_with(kKeys[i]) || !Printable(lines[i + 1])) return std::nullopt;
    values[i] = lines[i + 1].substr(kKeys[i].size());
  }
  Sidecar s{std::string(values[0]), std::string(values[1]), 0, std::string(values[3])};
  if (!UsableValidator(s.validator) || !ParseCount(values[2], s.bytes) || !ContentStore::IsDigest(s.sha256))
    return std::nullopt;
  return s;
}

bool DeleteQuietly(const std::string& path) {
  try {
    return fs::Delete(path);
  } catch (const fs::Error&) {
    return false;
  }
}

// Removes the partials (prefix or sidecar) of digests the release does not name.
void RemoveUnnamed(const std::string& folder, const std::set<std::string>& named) {
  std::error_code error;
  for (sfs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name.ends_with(kSidecarSuffix)) name.resize(name.size() - kSidecarSuffix.size());
    if (ContentStore::IsDigest(name) && !named.count(name)) DeleteQuietly(it->path().string());
  }
}

}  // namespace

// [SECTION] The download

std::string ResumableDownload::FolderBeside(const std::string& storeFolder) { return fs::Join(storeFolder, "partial"); }

ResumableDownload::ResumableDownload(std::string folder, Target target, const std::set<std::string>& named)
    : _folder(std::move(folder)), _target(std::move(target)) {
  fs::CreateFolders(_folder);
  fs::RemoveStaleTemporaries(_folder);
  RemoveUnnamed(_folder, named);
  if (!ContentStore::IsDigest(_target.sha256) || _target.size <= 0) {
    _folder.clear();  // nothing a partial could be named by: a plain download
    return;
  }
  Load();
}

std::string ResumableDownload::DataPath() const { return fs::Join(_folder, _target.sha256); }
std::string ResumableDownload::SidecarPath() const { return DataPath() + std::string(kSidecarSuffix); }

void ResumableDownload::Load() {
  std::error_code error;
  const bool hasData = sfs::exists(DataPath(), error), hasSidecar = sfs::exists(SidecarPath(), error);
  if (!hasData && !hasSidecar) return;
  const auto fail = [this](const std::string& reason) { Drop(reason); };
  const auto sidecarSize = sfs::file_size(SidecarPath(), error);
  if (error || static_cast<int64_t>(sidecarSize) > kMaxSidecarBytes) return fail("no readable sidecar");
  std::optional<Sidecar> sidecar;
  try {
    const Bytes text = fs::ReadAll(SidecarPath());
    sidecar = ParseSidecar(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  } catch (const fs::Error&) {
  }
  if (!sidecar) return fail("a malformed sidecar");
  if (sidecar->url != _target.url) return fail("it was fetched from another URL");
  if (sidecar->bytes <= 0 || sidecar->bytes >= _target.size) return fail("its length does not fit the file");
  // The size is settled before anything is read: a prefix the sidecar does not describe is dropped.
  const auto onDisk = sfs::file_size(DataPath(), error);
  if (error || static_cast<int64_t>(onDisk) != sidecar->bytes) return fail("it does not hold the bytes its sidecar names");
  try {
    _held = fs::ReadAll(DataPath());
    _held.reserve(static_cast<size_t>(_target.size));  // the rest is appended without moving the prefix
  } catch (const fs::Error&) {
    _held.clear();
  }
  if (static_cast<int64_t>(_held.size()) != sidecar->bytes || crypto::Sha256Hex(_held) != sidecar->sha256)
    return fail("its SHA-256 is not the one its sidecar names");
  _validator = sidecar->validator;
}

std::shared_ptr<http::Request> ResumableDownload::Start() {
  _resumed = 0;
  http::Headers headers;
  if (!_held.empty()) headers = {{"Range", "bytes=" + std::to_string(_held.size()) + "-"}, {"If-Range", _validator}};
  return _starter ? _starter(_target.url, headers) : http::Client::Main().Get(_target.url, headers);
}

bool ResumableDownload::Continues(const http::Request& request) const {
  if (_held.empty() || request.status() != 206) return false;
  const std::optional<ContentRange> range = ParseContentRange(request.responseHeader("Content-Range"));
  if (!range || range->first != heldBytes() || range->last != _target.size - 1 || range->total != _target.size)
    return false;
  // If-Range already asked for this; an ETag that says otherwise is believed.
  const std::string etag = request.responseHeader("ETag");
  return etag.empty() || _validator.front() != '"' || etag == _validator;
}

bool ResumableDownload::MustRestart(const http::Request& request) {
  if (_held.empty()) return false;
  const bool otherBytes = request.status() == 206 && !Continues(request);
  if (!otherBytes && request.status() != 416) return false;
  Drop("the CDN answered the range with other bytes");
  return true;
}

void ResumableDownload::KeepPrefix(const http::Request& request) {
  if (!resumable()) return;
  const Bytes& body = request.body();
  const long status = request.status();
  if (Continues(request)) {
    if (body.empty()) return;
    if (heldBytes() + static_cast<int64_t>(body.size()) >= _target.size) return Drop("the file came whole but failed");
    _held.insert(_held.end(), body.begin(), body.end());
    Save(_held, _validator);
    return;
  }
  // No answer, an error page, or a 206 that is not ours: nothing of the file arrived.
  if (status < 200 || status >= 300 || status == 206) return;
  // A whole answer replaces what was held; without a validator it cannot be continued later.
  const std::string validator = ValidatorOf(request);
  if (validator.empty() || body.empty() || static_cast<int64_t>(body.size()) >= _target.size) {
    if (!_held.empty()) Drop(validator.empty() ? "the CDN gave no validator" : "the answer does not fit the file");
    return;
  }
  _held.assign(body.begin(), body.end());
  Save(_held, validator);
}

Bytes ResumableDownload::Finish(http::Request& request) {
  _resumed = 0;
  if (!resumable()) return request.TakeBody();
  Bytes bytes;
  if (Continues(request)) {
    bytes = std::move(_held);
    _resumed = static_cast<int64_t>(bytes.size());
    bytes.insert(bytes.end(), request.body().begin(), request.body().end());
    trace::Emit("partial_resumed", {{"sha256", _target.sha256}, {"bytes", _resumed}});
  } else {
    bytes = request.TakeBody();
  }
  // The partial has served: the joined file is checked and stored whole, or refused and fetched again.
  _held = Bytes();
  DeleteQuietly(SidecarPath());
  DeleteQuietly(DataPath());
  return bytes;
}

void ResumableDownload::Save(ByteView prefix, const std::string& validator) {
  const Sidecar sidecar{_target.url, validator, static_cast<int64_t>(prefix.size()), crypto::Sha256Hex(prefix)};
  const std::string text = Format(sidecar);
  try {
    // The prefix first: until the new sidecar is in place the old one names other bytes.
    fs::WriteAtomic(DataPath(), prefix);
    fs::WriteAtomic(SidecarPath(), ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  } catch (const fs::Error& e) {
    Drop(e.what());
    return;
  }
  _validator = validator;
  trace::Emit("partial_kept", {{"sha256", _target.sha256}, {"bytes", static_cast<int64_t>(prefix.size())}});
}

void ResumableDownload::Drop(const std::string& reason) {
  _held = Bytes();
  _validator.clear();
  // The sidecar first: a prefix left alone vouches for nothing and is removed on the next load.
  const bool hadSidecar = DeleteQuietly(SidecarPath());
  const bool hadData = DeleteQuietly(DataPath());
  if (hadSidecar || hadData) trace::Emit("partial_dropped", {{"sha256", _target.sha256}, {"reason", reason}});
}

}  // namespace hotshell
