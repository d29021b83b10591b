/*
 * Registers a component whose Start destroys that component alone, since Destroy is given this and
 * not the game object.
 */
#include "overlays/editor_stats_tips.h"

#include "platform/engine/modules.h"
#include "platform/engine/registry.h"
#include "platform/engine/resources.h"

namespace hotshell {

void EditorStatsTips::Start() { Destroy(this); }

HOTSHELL_REGISTER_TYPES(EditorStatsTipsTypes) {
  registry.Component<EditorStatsTips, Behaviour>("Hotshell.Overlays.EditorStatsTips", modules::kOverlays);
}

}  // namespace hotshell
