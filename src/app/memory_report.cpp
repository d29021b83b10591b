/*
 * Frame is polled and moves through three stages held in _started and _written: waiting for the
 * launcher to report a running game, settling, and done. Json reads the counters at the moment of
 * the call and reaches the GUI's through the display, which must therefore be open.
 */
#include "app/memory_report.h"

#include <nlohmann/json.hpp>

#include "app/display.h"
#include "engine/application.h"
#include "engine/fx/audio_clip.h"
#include "engine/log.h"
#include "engine/texture.h"
#include "engine/time.h"
#include "features/launcher/load_dll.h"
#include "runtimes/gui/imgui/imgui_backend.h"
#include "runtimes/hotload.h"
#include "services/fs.h"

namespace hotshell::app {

namespace {
constexpr double kSettleSeconds = 3.0;
}

void MemoryReport::Frame() {
  if (_written) return;
  const double now = Time::realtimeSinceStartup();
  // Negative means not seen running yet. A game first seen at 12.0 is reported by the first frame
  // at 15.0 or later.
  if (_started < 0) {
    const LoadDll* launcher = LoadDll::Instance();
    if (launcher && launcher->gameRunning()) _started = now;
    return;
  }
  if (now - _started < kSettleSeconds) return;
  // Set before the work, so a write that throws is not tried again on the next frame.
  _written = true;
  const std::string text = Json();
  fs::WriteAtomic(_file, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  Debug::Log("hotshell wrote the memory report " + _file);
}

std::string MemoryReport::Json() const {
  const gui::ImGuiBackend::PixelBytes gui = _display.gui().pixelBytes();
  const MemoryStats heap = Memory::Read();
  nlohmann::json j;
  j["font atlas"] = gui.fontAtlas;
  j["GUI textures and scaled copies"] = gui.textures;
  j["decoded textures"] = Texture2D::liveBytes();
  j["Lua heap"] = hotload::Runtime::Main().Heap().scriptHeapUsed;
  j["audio clips"] = AudioClip::liveBytes();
  j["allocator: free, not returned"] = heap.idleReserved;
  return j.dump(2) + "\n";
}

}  // namespace hotshell::app
