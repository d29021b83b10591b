/*
 * Keeps the process-wide state of the app, the screen and the script heap hooks in three
 * function-local statics, and serves it through static methods. Start-up has two steps:
 * LoadIdentity turns app.json into a checked AppIdentity without touching shared state, and
 * Configure then stores that identity with the folders and picks the first quality level. Until
 * Configure runs, the getters answer from default-constructed values, so names and paths are
 * empty. Quality levels live in the same state as the identity, so configuring again replaces
 * both. Memory figures are not stored but gathered on each read.
 */
#include "engine/application.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <stdexcept>

#include "services/crypto.h"
#include "services/fs.h"
#include "services/json.h"

#include <nlohmann/json.hpp>

namespace hotshell {
namespace {

struct AppState {
  AppIdentity identity;
  std::string versionOverride;
  std::string resources, packageData, writableData;
  int targetFrameRate = 60;
  bool quitting = false;
  int quality = 0;
};

// The static is built on the first call, so code running during static initialisation elsewhere
// can already use it. The getters hand out references into this one object, and a later Configure
// changes what those references show.
AppState& app() {
  static AppState s;
  return s;
}

struct ScreenState {
  int width = 1080, height = 1920;
  float dpi = 440;
  bool fullScreen = true;
  int refreshRate = 60;
};

ScreenState& screen() {
  static ScreenState s;
  return s;
}

// Both members start empty, which stands for no script runtime being attached; callers test them
// before calling.
struct ScriptHeap {
  std::function<MemoryStats()> read;
  std::function<void()> collect;
};

ScriptHeap& scriptHeap() {
  static ScriptHeap s;
  return s;
}

}  // namespace

const std::string& Application::productName() { return app().identity.productName; }
// An empty override means none, so passing an empty string to versionOverride brings the
// identity's own version back.
const std::string& Application::version() {
  return app().versionOverride.empty() ? app().identity.version : app().versionOverride;
}
const std::string& Application::companyName() { return app().identity.companyName; }
const std::string& Application::defaultCdn() { return app().identity.defaultCdn; }
const AppLimits& Application::limits() { return app().identity.limits; }
const std::vector<std::string>& Application::releaseKeys() { return app().identity.releaseKeys; }
const std::string& Application::reportUrl() { return app().identity.reportUrl; }
double Application::markReleaseGoodSeconds() { return app().identity.markReleaseGoodSeconds; }
const ScriptLimits& Application::scriptLimits() { return app().identity.scriptLimits; }
const DebuggerOptions& Application::debuggerOptions() { return app().identity.debugger; }
std::string Application::engineVersion() { return "0.1.0"; }
const std::string& Application::packageDataPath() { return app().packageData; }
const std::string& Application::writableDataPath() { return app().writableData; }
const std::string& Application::resourcesPath() { return app().resources; }
int Application::targetFrameRate() { return app().targetFrameRate; }
void Application::targetFrameRate(int fps) { app().targetFrameRate = fps; }
// Only raises a flag: the caller goes on running, and the flag stays up until ClearQuit lowers it.
// Configure does not lower it.
void Application::Quit() { app().quitting = true; }
bool Application::isQuitting() { return app().quitting; }
void Application::ClearQuit() { app().quitting = false; }
void Application::versionOverride(const std::string& version) { app().versionOverride = version; }

// Replaces the identity, the quality level and the folders. The version override, the target frame
// rate and the quit flag keep their values, so they survive a second call.
void Application::Configure(const AppIdentity& identity, const std::string& resources,
                            const std::string& packageData, const std::string& writableData) {
  AppState& s = app();
  s.identity = identity;
  // At least one level must exist before the clamp below: with an empty list its upper bound would
  // be -1, under the lower bound 0, which std::clamp does not allow.
  if (s.identity.qualityLevels.empty()) s.identity.qualityLevels = {"Default"};
  // An out-of-range default is pulled in rather than refused: level 5 with three names becomes 2,
  // and -1 becomes 0.
  s.quality = std::clamp(identity.defaultQualityLevel, 0, static_cast<int>(s.identity.qualityLevels.size()) - 1);
  s.resources = resources;
  s.packageData = packageData;
  s.writableData = writableData;
}

namespace {

// Each pin is the base64 of a SHA-256 digest (44 characters), with or without libcurl's
// "sha256//" prefix, which is added here; anything else would make libcurl read a file.
void CheckPinnedKeys(std::vector<std::string>& pins) {
  for (std::string& pin : pins) {
    // The prefix is taken off first so that both spellings meet the same length test; it goes back
    // on once the pin has passed.
    if (pin.rfind("sha256//", 0) == 0) pin.erase(0, 8);
    // A digest of 32 bytes encodes to 43 characters and one "=", 44 in all. The length test comes
    // first because back() and end() - 1 need a non-empty string. The scan stops before the last
    // character, so a second "=" is refused.
    const bool base64 = pin.size() == 44 && pin.back() == '=' &&
                        std::all_of(pin.begin(), pin.end() - 1, [](unsigned char c) {
                          // isalnum is undefined for negative values, which a plain char can hold
                          // for bytes above 127; hence the unsigned char parameter.
                          return std::isalnum(c) || c == '+' || c == '/';
                        });
    if (!base64) throw json::ParseError("member \"tls.pinnedKeys\": a pin is the base64 SHA-256 of a public key");
    pin = "sha256//" + pin;
  }
}

void ReadScriptLimits(json::ObjectReader r, ScriptLimits& limits) {
  r.Read("loadBudgetSeconds", limits.loadSeconds);
  r.Read("callBudgetSeconds", limits.callSeconds);
  r.Read("frameBudgetSeconds", limits.frameSeconds);
  // Seeded from the current limit, so that if Read leaves mib alone the conversion back gives the
  // same whole number of MiB: 268435456 bytes become 256 and return as 268435456.
  int32_t mib = static_cast<int32_t>(limits.heapBytes >> 20);
  r.Read("heapLimitMiB", mib);
  // Written as !(x > 0) rather than x <= 0 so that a NaN is refused too.
  if (!(limits.loadSeconds > 0) || !(limits.callSeconds > 0) || !(limits.frameSeconds > 0) || mib <= 0)
    throw json::ParseError("member \"hotload\": budgets and the heap limit are positive");
  // Widened before the shift: 2048 MiB is 2^31 bytes, which no longer fits 32 bits.
  limits.heapBytes = int64_t{mib} << 20;
}

// A string or a list of strings, each 64 lowercase hex digits: a mistyped key must fail the
// start, not leave the app accepting no release (or, worse, taken as "no key").
void ReadReleaseKeys(const Bytes& bytes, std::vector<std::string>& keys) {
  // The last argument turns parse exceptions off; a failed parse gives a discarded value, which is
  // not an object and so returns without keys on the next line.
  const nlohmann::json doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (!doc.is_object() || !doc.contains("releaseKey")) return;
  const nlohmann::json& member = doc["releaseKey"];
  // A single key is wrapped into a list of one, so both forms share the loop. A null member also
  // becomes a list of one and is refused there, not read as an absent key.
  const nlohmann::json list = member.is_array() ? member : nlohmann::json::array({member});
  for (const nlohmann::json& key : list) {
    // is_string has to come first: get<std::string> on another type throws nlohmann's own
    // exception instead of the ParseError that LoadIdentity rewraps.
    const bool hex = key.is_string() && key.get<std::string>().size() == 64 &&
                     key.get<std::string>().find_first_not_of("0123456789abcdef") == std::string::npos;
    if (!hex) throw json::ParseError("member \"releaseKey\": a key is 64 lowercase hex digits (hotshell keygen)");
    keys.push_back(key.get<std::string>());
  }
  // Well-formed hex can still be an unusable key, so the curve check follows the spelling check.
  // An empty list passes it and is caught by the next line.
  Application::CheckReleaseKeys(keys);
  if (keys.empty()) throw json::ParseError("member \"releaseKey\": an empty list; leave the member out for no key");
}

}  // namespace

// Stops at the first key that fails and names it in the message; an empty list passes.
void Application::CheckReleaseKeys(const std::vector<std::string>& keys) {
  for (const std::string& key : keys)
    if (!crypto::IsStrongPublicKey(key))
      throw json::ParseError("member \"releaseKey\": " + key +
                             " is no usable Ed25519 public key (a placeholder, a point of small order or no "
                             "point at all, for which anyone can sign releases); make one with hotshell keygen");
}

// Failures leave as std::runtime_error with the file name in front: read errors are wrapped by the
// first catch, and ParseErrors from the readers and the helper checks by the second. No partly
// filled identity is returned.
AppIdentity Application::LoadIdentity(const std::string& appJsonFile) {
  Bytes bytes;
  try {
    bytes = fs::ReadAll(appJsonFile);
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot read app identity " + appJsonFile + ": " + e.what());
  }
  AppIdentity id;
  try {
    json::ObjectReader r(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    r.Read("productName", id.productName);
    r.Read("version", id.version);
    r.Read("companyName", id.companyName);
    r.Read("cdn", id.defaultCdn);
    r.Read("qualityLevels", id.qualityLevels);
    int32_t q = 0;
    r.Read("defaultQualityLevel", q);
    // Not checked against qualityLevels here; Configure clamps it.
    id.defaultQualityLevel = q;
    json::ObjectReader limits = r.Member("limits");
    limits.Read("archiveEntryBytes", id.limits.archiveEntryBytes);
    limits.Read("imagePixels", id.limits.imagePixels);
    limits.Read("smallRequestSeconds", id.limits.smallRequestSeconds);
    limits.Read("lowSpeedBytesPerSec", id.limits.lowSpeedBytesPerSec);
    limits.Read("lowSpeedSeconds", id.limits.lowSpeedSeconds);
    limits.Read("meshVertices", id.limits.meshVertices);
    limits.Read("meshTriangles", id.limits.meshTriangles);
    limits.Read("responseBytes", id.limits.responseBytes);
    limits.Read("storeBytes", id.limits.storeBytes);
    limits.Read("signedFloorBytesPerSec", id.limits.signedFloorBytesPerSec);
    limits.Read("signedMarginSeconds", id.limits.signedMarginSeconds);
    limits.Read("hierarchyDepth", id.limits.hierarchyDepth);
    limits.Read("componentsPerObject", id.limits.componentsPerObject);
    limits.Read("textBytes", id.limits.textBytes);
    limits.Read("settingsStoreBytes", id.limits.settingsStoreBytes);
    limits.Read("nativeBytes", id.limits.nativeBytes);
    ReadScriptLimits(r.Member("hotload"), id.scriptLimits);
    json::ObjectReader debugger = r.Member("debugger");
    debugger.Read("scriptFields", id.debugger.scriptFields);
    debugger.Read("keepExpanded", id.debugger.keepExpanded);
    debugger.Read("followNewest", id.debugger.followNewest);
    ReadReleaseKeys(bytes, id.releaseKeys);
    json::ObjectReader tls = r.Member("tls");
    tls.Read("caFile", id.tlsCaFile);
    tls.Read("pinnedKeys", id.tlsPinnedKeys);
    // Works in place, so the identity holds the pins with their "sha256//" prefix whichever way
    // they were written.
    CheckPinnedKeys(id.tlsPinnedKeys);
    r.Read("reportUrl", id.reportUrl);
    r.Read("markReleaseGoodSeconds", id.markReleaseGoodSeconds);
    // Both ends are allowed, and the negated form also refuses NaN, for which each comparison is
    // false.
    if (!(id.markReleaseGoodSeconds >= 0 && id.markReleaseGoodSeconds <= 3600))
      throw json::ParseError("member \"markReleaseGoodSeconds\" is not 0 to 3600");
  } catch (const json::ParseError& e) {
    throw std::runtime_error(appJsonFile + ": " + e.what());
  }
  if (id.version.empty()) throw std::runtime_error(appJsonFile + ": member \"version\" is missing");
  return id;
}

std::string Resolution::ToString() const {
  return std::to_string(width) + " x " + std::to_string(height) + " @ " + std::to_string(refreshRate) + "Hz";
}

int Screen::width() { return screen().width; }
int Screen::height() { return screen().height; }
float Screen::dpi() { return screen().dpi; }
Resolution Screen::currentResolution() { return {screen().width, screen().height, screen().refreshRate}; }
bool Screen::fullScreen() { return screen().fullScreen; }
// A width or height of zero or less keeps the old value, each on its own: (0, 1280, true) on the
// default screen gives 1080 x 1280. The full-screen flag is taken in every case.
void Screen::SetResolution(int width, int height, bool fullScreen) {
  if (width > 0) screen().width = width;
  if (height > 0) screen().height = height;
  screen().fullScreen = fullScreen;
}
void Screen::SetSize(int width, int height) { SetResolution(width, height, screen().fullScreen); }
void Screen::SetDpi(float dpi) { screen().dpi = dpi; }
void Screen::Reset() { screen() = ScreenState{}; }

const std::vector<std::string>& QualitySettings::names() { return app().identity.qualityLevels; }
int QualitySettings::GetQualityLevel() { return app().quality; }
void QualitySettings::SetQualityLevel(int level) {
  // Before Configure the list is empty; the cast to int comes before the subtraction so that this
  // gives -1, which max raises to 0, and not a wrapped unsigned value.
  const int last = std::max(0, static_cast<int>(names().size()) - 1);
  app().quality = std::clamp(level, 0, last);
}
// At the highest level this changes nothing, since SetQualityLevel clamps; DecreaseLevel does the
// same at 0.
void QualitySettings::IncreaseLevel() { SetQualityLevel(GetQualityLevel() + 1); }
void QualitySettings::DecreaseLevel() { SetQualityLevel(GetQualityLevel() - 1); }

// The allocator's own figures: mallinfo2 where glibc has it (2.33 on), else mallinfo (Android's
// has size_t fields; an older glibc's are int and wrap past 2 GiB), else none.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
#define HOTSHELL_MALLINFO mallinfo2
#elif defined(__GLIBC__) || defined(__ANDROID__)
#define HOTSHELL_MALLINFO mallinfo
#endif

MemoryStats Memory::Read() {
  MemoryStats m;
#ifdef HOTSHELL_MALLINFO
  const auto mi = HOTSHELL_MALLINFO();
  // In glibc, arena leaves out blocks mapped on their own, which hblkhd counts; those are wholly
  // in use, so they join both totals. With arena 10, hblkhd 4, uordblks 7 and fordblks 3 MiB, 14
  // are reserved, 11 allocated and 3 idle. The casts make the sums 64-bit even where the fields
  // are int.
  m.totalReserved = static_cast<int64_t>(mi.arena) + static_cast<int64_t>(mi.hblkhd);
  m.totalAllocated = static_cast<int64_t>(mi.uordblks) + static_cast<int64_t>(mi.hblkhd);
  m.idleReserved = static_cast<int64_t>(mi.fordblks);
#endif
  if (scriptHeap().read) {
    // Only the two script fields are taken from the hook; whatever it puts in the allocator fields
    // is ignored.
    const MemoryStats s = scriptHeap().read();
    m.scriptHeapSize = s.scriptHeapSize;
    m.scriptHeapUsed = s.scriptHeapUsed;
  }
  return m;
}

// Both hooks are replaced together, and empty functions detach the runtime. Anything a hook
// captures by reference must outlive its registration here.
void Memory::SetScriptHeap(std::function<MemoryStats()> read, std::function<void()> collect) {
  scriptHeap() = {std::move(read), std::move(collect)};
}

void Memory::CollectScriptGarbage() {
  // Calling an empty std::function throws bad_function_call, so without a runtime this does
  // nothing.
  if (scriptHeap().collect) scriptHeap().collect();
}

}  // namespace hotshell
