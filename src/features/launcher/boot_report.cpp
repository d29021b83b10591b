#include "features/launcher/boot_report.h"

#include <nlohmann/json.hpp>

#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "services/fs.h"

namespace hotshell {
namespace {

using nlohmann::json;

constexpr size_t kMaxErrorBytes = 1024;

std::string Cut(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // whole UTF-8 characters
  return text.substr(0, end);
}

template <class T>
void Take(const json& object, const char* name, T& field) {
  const auto it = object.find(name);
  if (it == object.end()) return;
  try {
    field = it->get<T>();
  } catch (const json::exception&) {
    throw std::invalid_argument(std::string("member \"") + name + "\" has the wrong kind");
  }
}

}  // namespace

std::string BootReport::ToJson() const {
  json object = {{"install", Cut(install, 64)},
                 {"release", release},
                 {"version", Cut(version, 64)},
                 {"stage", stage},
                 {"started", started},
                 {"ms", ms},
                 {"fetched", fetched},
                 {"saved", saved},
                 {"restarts", restarts},
                 {"error", Cut(error, kMaxErrorBytes)},
                 {"failed", failed},
                 {"failedStage", failedStage},
                 {"time", time}};
  // Invalid UTF-8 in an error text is replaced, never a reason to lose the record.
  return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

BootReport BootReport::FromJson(std::string_view text) {
  if (text.size() > kMaxBytes) throw std::invalid_argument("the report exceeds " + std::to_string(kMaxBytes) + " bytes");
  json object;
  try {
    object = json::parse(text);
  } catch (const json::exception&) {
    throw std::invalid_argument("the report is not JSON");
  }
  if (!object.is_object()) throw std::invalid_argument("the report is not a JSON object");
  static const char* kKnown[] = {"install", "release",  "version", "stage",  "started", "ms",
                                 "fetched", "saved",    "restarts", "error", "failed",  "failedStage", "time"};
  for (const auto& [name, value] : object.items()) {
    bool known = false;
    for (const char* k : kKnown) known = known || name == k;
    if (!known) throw std::invalid_argument("unknown member \"" + name.substr(0, 40) + "\"");
  }
  BootReport r;
  Take(object, "install", r.install);
  Take(object, "release", r.release);
  Take(object, "version", r.version);
  Take(object, "stage", r.stage);
  Take(object, "started", r.started);
  Take(object, "ms", r.ms);
  Take(object, "fetched", r.fetched);
  Take(object, "saved", r.saved);
  Take(object, "restarts", r.restarts);
  Take(object, "error", r.error);
  Take(object, "failed", r.failed);
  Take(object, "failedStage", r.failedStage);
  Take(object, "time", r.time);
  if (r.install.empty()) throw std::invalid_argument("member \"install\" is missing");
  if (r.stage < 0 || r.stage > 8 || r.failedStage < 0 || r.failedStage > 8)
    throw std::invalid_argument("a stage is not 0 to 8");
  return r;
}

void BootReport::Append(const std::string& file, const std::string& line) {
  std::vector<std::string> lines;
  if (fs::Exists(file)) {
    const Bytes bytes = fs::ReadAll(file);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    for (std::string l; std::getline(in, l);)
      if (!l.empty()) lines.push_back(l);
  }
  lines.push_back(line);
  const size_t from = lines.size() > kKeptLines ? lines.size() - kKeptLines : 0;
  std::string text;
  for (size_t i = from; i < lines.size(); ++i) text += lines[i] + "\n";
  fs::WriteAtomic(file, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()), fs::Sync::AtBarrier);
}

std::string InstallId(const std::string& folder) {
  const std::string file = fs::Join(folder, "install-id");
  try {
    const Bytes bytes = fs::ReadAll(file);
    std::string id(bytes.begin(), bytes.end());
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    if (id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos) return id;
  } catch (const fs::Error&) {  // none yet: made below
  }
  std::random_device random;
  static const char* kHex = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) id += kHex[random() & 15];
  const std::string text = id + "\n";
  fs::WriteAtomic(file, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  return id;
}

}  // namespace hotshell
