#pragma once
// Rows that several inspectors share.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/transform.h"
#include "engine/ui/control.h"
#include "engine/world/mesh_renderer.h"
#include "runtimes/gui.h"

namespace hotshell::inspectors {

// The opening of inspectors of components with an enabled flag: the content colour white when
// enabled, grey when not (kept for the rest of the rows), then the toggle "Enabled".
void EnabledOpening(Behaviour& component);
// The opening of UI controls: the enabled opening, then the toggle "Interactable".
void ControlOpening(Control& control);

// "Position:", "Rotation:" and "Scale:", each a row with a 60-wide label and three fields.
void PlacementRows(Transform& transform);

// One stored listener as a line: "1: Target / Method()"; "None" for a target that is gone.
std::string ListenerLine(int index, const Object* target, const std::string& method);

// The listener lines of an event's stored listeners.
template <class Event>
std::vector<std::string> ListenerLines(const Event& event) {
  std::vector<std::string> lines;
  for (int i = 0; i < event.StoredListenerCount(); ++i)
    lines.push_back(ListenerLine(i, event.StoredTarget(i), event.StoredMethod(i)));
  return lines;
}

// The row "<name> Event Count: <count>" with the button <name>, disabled for a count of 0, then
// a row per listener line; true when the button is clicked.
bool EventRows(const std::string& name, int count, const std::vector<std::string>& lines);

// A row holding one toggle, its answer returned to write back.
bool ToggleRow(bool value, const std::string& label);
// A row of a label and one number field. An edit goes to `set`; a value the setter refuses (it
// throws) is logged once, and the rows below are drawn all the same.
void FloatRow(const std::string& label, float value, const std::function<void(float)>& set);
void IntRow(const std::string& label, int32_t value, const std::function<void(int32_t)>& set);
// A row of a label and a text area, the area's answer returned to write back.
std::string TextAreaRow(const std::string& label, const std::string& value);

// With app.json's debugger "scriptFields" on: a row of the label, a swatch and the colour's four
// numbers, an edit going to `set`. Off, nothing, as the kinds' own rows are all there is.
void ColorRow(const std::string& label, Color value, const std::function<void(Color)>& set);

// The name an enumeration of the registry gives a value.
std::string EnumName(const char* enumName, int64_t value);

// The playback row of sources and systems: "Pause" while playing, else "Play", which runs
// `resume`; then `again`, which stops and plays from the start, and "Stop".
template <class Target>
void PlaybackRow(Target& target, void (Target::*resume)(), const std::string& again) {
  const bool playing = target.isPlaying();
  gui::BeginHorizontal();
  if (gui::Button(playing ? "Pause" : "Play")) playing ? target.Pause() : (target.*resume)();
  if (gui::Button(again)) {
    target.Stop();
    target.Play();
  }
  if (gui::Button("Stop")) target.Stop();
  gui::EndHorizontal();
}

// What both mesh renderers draw first: the opening on the renderer's flag, "Receive Shadows" and
// the shadow casting mode's toggles in a row under "Cast Shadows: ".
void RendererRows(Renderer& renderer);

// Rotation shown in degrees in [0, 360) the way the fields read it back.
Vector3 ShownEulerAngles(Quaternion rotation);

}  // namespace hotshell::inspectors
