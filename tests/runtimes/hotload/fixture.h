#pragma once
// The engine fixture plus the hot-load runtime: metadata, code images and Lua in one call each.
// The fixture's TearDown resets the runtime, so every test starts with a fresh Lua state and no
// metadata loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/time.h"
#include "runtimes/hotload.h"
#include "support/engine_fixture.h"

namespace hotshell::testing {

// A native component with the member kinds scripts meet: fields, a method, a static method,
// callbacks, a routine and a method that fails. Registered in module "Tests.Hotload.dll".
class Gauge : public Behaviour {
 public:
  double level = 0;
  std::string label;
  Ref<GameObject> watched;
  std::string lastUrl;
  std::function<void(std::string, Bytes)> onData;
  std::function<void(std::string)> onError;

  void Fetch(std::string url, std::function<void(std::string, Bytes)> ok, std::function<void(std::string)> fail) {
    lastUrl = std::move(url);
    onData = std::move(ok);
    onError = std::move(fail);
  }
  int Bump(int by) { return static_cast<int>(level += by); }
  void Explode() { throw std::runtime_error("kaboom"); }
  Routine Later(std::function<void(int64_t)> done) {
    co_await NextFrame{};
    done(Time::frameCount());
  }
  static std::string Twice(std::string s) { return s + s; }
};

inline ByteView View(const std::string& text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }

class HotloadTest : public EngineTest {
 protected:
  // Sanitized builds on a busy machine run scripts many times slower than a phone: the time
  // budgets are generous here and tight only in the tests that are about them.
  void SetUp() override {
    EngineTest::SetUp();
    runtime.Limits({.loadSeconds = 30, .callSeconds = 30, .frameSeconds = 60, .heapBytes = int64_t{256} << 20});
  }
  hotload::LoadResult LoadMetadata(const std::string& image, hotload::Mode mode = hotload::Mode::Exact) {
    return runtime.LoadMetadata(View(image), mode);
  }
  // Every native module's own image, as `hotshell metadata` writes them.
  void LoadAllMetadata() {
    for (const std::string& module : hotload::NativeModules())
      ASSERT_EQ(LoadMetadata(hotload::MetadataImage(module)), hotload::LoadResult::OK) << module;
  }
  std::shared_ptr<hotload::CodeImage> LoadCode(const std::string& source, const std::string& name = "Test.dll") {
    return runtime.LoadCodeImage(View(source), name);
  }
  Value Lua(const std::string& source) { return runtime.Execute(source, "test"); }
  std::string LuaText(const std::string& source) {
    const Value v = Lua(source);
    const auto* text = std::get_if<std::string>(&v);
    return text ? *text : "<not text>";
  }
  std::vector<LogEntry> Exceptions() const {
    std::vector<LogEntry> out;
    for (const LogEntry& e : log)
      if (e.type == LogType::Exception) out.push_back(e);
    return out;
  }

  hotload::Runtime& runtime = hotload::Runtime::Main();
};

}  // namespace hotshell::testing
