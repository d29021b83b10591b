#pragma once
// The engine runtime: objects, components, scenes, templates, routines, the frame loop, the log
// stream, time, the app's identity and folders, and the reflection registry. Everything runs on
// the main thread, except Engine::QueueMessage, which any thread may call. Textures, sprites and
// the user-interface widgets (text, image, slider, button, toggle, input field) come with it.
#include "platform/engine/application.h"
#include "platform/engine/asset_archive.h"
#include "platform/engine/component.h"
#include "platform/engine/frame_loop.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/math.h"
#include "platform/engine/object.h"
#include "platform/engine/registry.h"
#include "platform/engine/resources.h"
#include "platform/engine/routine.h"
#include "platform/engine/scene.h"
#include "platform/engine/texture.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/event.h"
#include "platform/engine/ui/widget.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/control.h"
#include "platform/engine/ui/slider.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/toggle.h"
