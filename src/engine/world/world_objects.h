#pragma once
// The world objects of the loaded scenes: active objects with a plain Transform (user-interface
// objects carry a RectTransform and are laid out on the canvas instead).
#include <functional>

namespace hotshell {

class GameObject;

// Visits every active world object, parents first, children in sibling order, scenes in index
// order. An inactive object hides everything below it; a user-interface object is not visited,
// but world objects below it are.
void ForEachWorldObject(const std::function<void(GameObject&)>& visit);

}  // namespace hotshell
