#pragma once
// The app around the game: identity, folders, quit, screen, quality levels, memory statistics.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hotshell {

// Bounds on what downloaded bytes may cost; the "limits" object of resources/app.json.
struct AppLimits {
  int64_t archiveEntryBytes = 256ll << 20;  // one unpacked entry of an asset archive
  int64_t imagePixels = 16'000'000;         // width × height of one decoded image
  double smallRequestSeconds = 30;          // whole-transfer deadline of configuration, manifest, logo, background
  int64_t lowSpeedBytesPerSec = 1024;       // a large transfer slower than this ...
  int64_t lowSpeedSeconds = 20;             // ... for this long has stalled
  int64_t meshVertices = 65'536;            // vertices of one mesh asset
  int64_t meshTriangles = 131'072;          // triangles of one mesh asset
  int64_t responseBytes = 256ll << 20;      // the body of one download (the base archive is the largest)
  int64_t storeBytes = 512ll << 20;         // the content store of signed releases, least recently used out
  int64_t signedFloorBytesPerSec = 8192;    // a signed release's file must arrive at least this fast ...
  double signedMarginSeconds = 30;          // ... plus this long: the deadline its signed size gives
  int64_t hierarchyDepth = 4096;            // levels from a root object down to its deepest descendant
  int64_t componentsPerObject = 1024;       // components one object holds, its Transform included
  int64_t textBytes = 1ll << 20;            // one text passed from a script to native code; cut past it
  int64_t settingsStoreBytes = 64ll << 20;  // the settings store, as scripts may fill it
  int64_t nativeBytes = 256ll << 20;        // native memory held for scripts, every kind together
};

// What downloaded code may take: time per entry from native code into Lua, and Lua heap.
struct ScriptLimits {
  double loadSeconds = 2.0;                  // running a code image
  double callSeconds = 0.25;                 // one hook, callback, method call or routine step
  double frameSeconds = 0.5;                 // every entry of one frame together
  int64_t heapBytes = int64_t{256} << 20;    // the Lua heap
};

// The "debugger" object of resources/app.json: conveniences for a game's developers, each off
// unless asked for (hotshell demo turns them on).
struct DebuggerOptions {
  bool scriptFields = false;  // a script component's public fields as rows of a generic inspector
  bool keepExpanded = false;  // the Scene tab's tree keeps its expanded rows across rebuilds
  bool followNewest = false;  // the console's list follows the newest entry while at the bottom
};

struct AppIdentity {
  std::string productName;
  std::string version;
  std::string companyName;
  std::string defaultCdn;                  // default CDN base URL, ends with "/"
  std::vector<std::string> qualityLevels;  // names of the graphics quality levels, lowest first
  int defaultQualityLevel = 0;
  AppLimits limits;
  ScriptLimits scriptLimits;               // "hotload": {"loadBudgetSeconds", "callBudgetSeconds", "frameBudgetSeconds", "heapLimitMiB"}
  DebuggerOptions debugger;
  // "releaseKey": the public keys (hex) a release must be signed with; a string, or a list while
  // a key is rotated. Empty: releases are not signed.
  std::vector<std::string> releaseKeys;
  // "tls": {"caFile": a CA bundle in the resources folder, trusted besides the system's;
  // "pinnedKeys": SHA-256 digests (base64) of the public keys the CDN's certificate may carry}.
  std::string tlsCaFile;                   // relative to the resources folder; empty: none
  std::vector<std::string> tlsPinnedKeys;  // empty: no pinning
  // "reportUrl": where a signed boot sends its report once the game has started; empty: nowhere.
  std::string reportUrl;
  // "markReleaseGoodSeconds": > 0 makes a signed release good only when game code calls
  // LoadDll.MarkReleaseGood within that many seconds of the game root's Start; 0: at Start.
  double markReleaseGoodSeconds = 0;
};

class Application {
 public:
  static const std::string& productName();
  static const std::string& version();      // the app version
  static const std::string& companyName();
  static const std::string& defaultCdn();
  static const AppLimits& limits();
  static const ScriptLimits& scriptLimits();
  static const DebuggerOptions& debuggerOptions();
  static const std::vector<std::string>& releaseKeys();
  static const std::string& reportUrl();
  static double markReleaseGoodSeconds();
  static std::string engineName() { return "hotshell"; }
  static std::string engineVersion();
  static const char* platformFolder() { return "Android"; }  // packaged files' platform folder

  static const std::string& packageDataPath();   // package data folder (may be a zip path)
  static const std::string& writableDataPath();  // writable data folder
  static const std::string& resourcesPath();        // packaged resources (scenes, templates)

  static int targetFrameRate();
  static void targetFrameRate(int fps);  // <= 0: as fast as the platform allows

  static void Quit();  // the frame loop ends after the current frame
  static bool isQuitting();

  // Set up by the engine at start: identity from resources/app.json and the folders.
  static void Configure(const AppIdentity& identity, const std::string& resources,
                        const std::string& packageData, const std::string& writableData);
  static AppIdentity LoadIdentity(const std::string& appJsonFile);  // throws with file and member
  // Throws json::ParseError for a release key a signature could be forged for (a weak key).
  static void CheckReleaseKeys(const std::vector<std::string>& keys);
  static void ClearQuit();
  static void versionOverride(const std::string& version);
};

struct Resolution {
  int width = 0, height = 0, refreshRate = 60;
  std::string ToString() const;  // "1080 x 1920 @ 60Hz"
};

class Screen {
 public:
  static int width();
  static int height();
  static float dpi();
  static Resolution currentResolution();
  static bool fullScreen();
  static void SetResolution(int width, int height, bool fullScreen);
  // The window layer reports its real size; headless runs keep the portrait default.
  static void SetSize(int width, int height);
  static void SetDpi(float dpi);
  static void Reset();
};

class QualitySettings {
 public:
  static const std::vector<std::string>& names();
  static int GetQualityLevel();
  static void SetQualityLevel(int level);  // clamped to the levels there are
  static void IncreaseLevel();
  static void DecreaseLevel();
};

struct MemoryStats {
  int64_t totalReserved = 0;   // bytes the allocator has taken from the system
  int64_t totalAllocated = 0;  // bytes of that in use
  int64_t idleReserved = 0;    // reserved but not in use
  int64_t scriptHeapSize = 0;  // bytes of the script heap
  int64_t scriptHeapUsed = 0;  // bytes of the script heap in use
};

class Memory {
 public:
  static MemoryStats Read();
  // The hot-load runtime reports its heap and collects its garbage through these hooks.
  static void SetScriptHeap(std::function<MemoryStats()> read, std::function<void()> collect);
  static void CollectScriptGarbage();
};

}  // namespace hotshell
