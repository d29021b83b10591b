/*
 * Takes the component off its object at Start: Destroy receives this, not the game object, so the
 * object itself stays.
 */
#include "features/overlays/editor_stats_tips.h"

#include "engine/component.h"
#include "engine/modules.h"
#include "engine/registry.h"
#include "engine/resources.h"

namespace hotshell {

void EditorStatsTips::Start() { Destroy(this); }

HOTSHELL_REGISTER_TYPES(EditorStatsTipsTypes) {
  registry.Component<EditorStatsTips, Behaviour>("Hotshell.Overlays.EditorStatsTips", modules::kOverlays);
}

}  // namespace hotshell
