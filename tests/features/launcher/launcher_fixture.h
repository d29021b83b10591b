#pragma once
// A launcher on a live engine, a loopback CDN as its default CDN, and a trace file to read the
// boot timeline back from.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "features/launcher/load_dll.h"
#include "services/http.h"
#include "support/engine_fixture.h"
#include "support/test_cdn.h"
#include "support/trace_reader.h"

namespace hotshell::testing {

class LauncherTest : public EngineTest {
 protected:
  void Configure(EngineConfig& config) override;
  void SetUp() override;
  void TearDown() override;

  // The next start of the app: a fresh engine on the same folders, CDN and trace file. The log
  // recorded so far is kept.
  void Reboot();
  // A bare launcher object (no loading screen), started.
  LoadDll* MakeLauncher();
  // Loads the boot scene: its restart trigger starts the boot sequence on the next frame.
  void StartBoot(const std::string& configuration);
  bool RunUntilTrace(const std::string& event, size_t count, int maxFrames = 2000);
  // Runs until the boot sequence has begun the named stage (a "stage" trace event).
  bool RunUntilStage(const std::string& name, int maxFrames = 2000);
  // (fraction, text) of every progress call so far, in order.
  std::vector<std::pair<std::string, std::string>> ProgressCalls() const;
  // Events of the trace with the given name, parsed.
  std::vector<nlohmann::json> TraceEvents(const std::string& event) const { return trace.Events(event); }
  std::string ReadFile(const std::string& path) const;
  std::string Cached(const std::string& name) const { return data / name; }
  std::string PackagePath(const std::string& file) const { return package.path() + "/Android/" + file; }

  TestCdn cdn;
  TempDir traceDir{"hotshell-trace"};
  std::string traceFile = traceDir / "trace.jsonl";
  TraceReader trace{traceFile};
};

// Records what a fetch or read hands to its callbacks.
struct Outcome {
  int successes = 0, failures = 0;
  std::string fileName;
  Bytes bytes;
  bool failureGotNull = false;
  LoadDll::FileCallback OnFile();
  LoadDll::BytesCallback OnBytes();
  LoadDll::BytesCallback OnFailure();
  int calls() const { return successes + failures; }
};

}  // namespace hotshell::testing
