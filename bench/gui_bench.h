#pragma once
// What the GUI benchmarks share: an engine on the virtual clock with a portrait reference screen,
// an ImGui backend with the shipped fonts, and one pass as the frame loop makes it.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/time.h"
#include "runtimes/gui.h"
#include "runtimes/gui/imgui/imgui_backend.h"
#include "support/temp_dir.h"

namespace hotshell::bench {

// The median time of `runs` calls of work, in microseconds.
inline double MedianMicros(int runs, const std::function<void()>& work) {
  std::vector<double> us;
  us.reserve(static_cast<size_t>(runs));
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(us.begin(), us.end());
  return us[us.size() / 2];
}

class GuiBench {
 public:
  explicit GuiBench(const std::string& name) : _data(name) {
    EngineConfig config;
    config.resources = HOTSHELL_SOURCE_RESOURCES;
    config.writableData = _data.path();
    config.virtualClock = true;
    config.echoLog = false;
    Engine::Main().Start(config);
    Screen::SetSize(1080, 1920);
    gui::ImGuiBackendConfig guiConfig;
    guiConfig.resourcesPath = HOTSHELL_SOURCE_RESOURCES;
    _backend = std::make_unique<gui::ImGuiBackend>(guiConfig);
    _scoped = std::make_unique<gui::ScopedBackend>(*_backend);
  }
  ~GuiBench() {
    _scoped.reset();
    _backend.reset();
    Engine::Main().Shutdown();
  }

  gui::ImGuiBackend& backend() { return *_backend; }

  // One GUI pass as the frame loop makes it: begin, the drawing, the end, the scene layer, the
  // frame's draw data.
  void Pass(const std::function<void()>& draw, const std::function<void(gui::Canvas&)>& scene = {}) {
    Time::BeginFrame();
    _backend->BeginPass(gui::CurrentPass());
    gui::ResetState();
    draw();
    _backend->EndPass();
    if (scene) scene(_backend->canvas());
    _backend->FinishFrame();
  }

 private:
  testing::TempDir _data;
  std::unique_ptr<gui::ImGuiBackend> _backend;
  std::unique_ptr<gui::ScopedBackend> _scoped;
};

}  // namespace hotshell::bench
