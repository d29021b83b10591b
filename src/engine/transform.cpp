/*
 * Computes world values lazily from the local ones and edits the object hierarchy. Changing a
 * local value marks the cached world values of the subtree stale, and the next query refreshes
 * them through world(). The world setters convert their argument into the parent's space and then
 * go through the local setters, so staleness is handled in one way. Parents and children are not
 * stored here: they are read from the game objects, whose owning pointers SetParent and
 * SetSiblingIndex move.
 */
#include "engine/transform.h"

#include <sstream>

#include "engine/game_object.h"
#include "engine/scene.h"

namespace hotshell {

Transform* Transform::parent() const {
  GameObject* p = gameObject() ? gameObject()->parentObject() : nullptr;
  return p ? p->transform() : nullptr;
}

// Collects the stale chain in a list instead of recursing, so a deep hierarchy does not use up the
// call stack.
const Transform::World& Transform::world() const {
  if (!_worldStale) return _world;
  std::vector<const Transform*> stale;  // this one and its stale ancestors, nearest first
  for (const Transform* t = this; t && t->_worldStale; t = t->parent()) stale.push_back(t);
  // Farthest ancestor first: each step reads its parent's cached values directly, so these must
  // already be fresh.
  for (auto it = stale.rbegin(); it != stale.rend(); ++it) {
    const Transform& t = **it;
    if (const Transform* p = t.parent()) {
      const World& pw = p->_world;
      // With a parent at x 10, unrotated and scaled by 2, a local x of 1 gives 10 + 2 * 1 = 12.
      t._world = {pw.position + pw.rotation * Vector3::Scale(pw.scale, t._localPosition), pw.rotation * t._localRotation,
                  Vector3::Scale(pw.scale, t._localScale)};
    } else {
      t._world = {t._localPosition, t._localRotation, t._localScale};
    }
    t._worldStale = false;
  }
  return _world;
}

void Transform::Invalidate() {
  if (_worldStale) return;
  std::vector<Transform*> pending{this};
  while (!pending.empty()) {
    Transform* t = pending.back();
    pending.pop_back();
    t->_worldStale = true;
    if (!t->gameObject()) continue;
    for (const auto& child : t->gameObject()->children())
      if (Transform* ct = child->transform(); ct && !ct->_worldStale) pending.push_back(ct);
  }
}

Quaternion Transform::rotation() const { return world().rotation; }

void Transform::rotation(Quaternion world) {
  const Transform* p = parent();
  // A world rotation is the parent's times the local one, so the parent's inverse on the left
  // leaves the local one.
  localRotation(p ? p->rotation().Inverse() * world : world);
}

Vector3 Transform::lossyScale() const { return world().scale; }

Vector3 Transform::TransformPoint(Vector3 local) const {
  const World& w = world();
  return w.position + w.rotation * Vector3::Scale(w.scale, local);
}

Vector3 Transform::position() const { return world().position; }

void Transform::position(Vector3 world) {
  const Transform* p = parent();
  if (!p) {
    localPosition(world);
    return;
  }
  // Undoes TransformPoint of the parent in reverse order: subtract the position, undo the
  // rotation, divide by the scale. For a parent at x 10 with scale 2, world x 14 becomes local x
  // 2. An axis with zero scale has no inverse and gets 0, which avoids a division by zero.
  const Vector3 s = p->lossyScale();
  const Vector3 d = p->rotation().Inverse() * (world - p->position());
  localPosition({s.x != 0 ? d.x / s.x : 0, s.y != 0 ? d.y / s.y : 0, s.z != 0 ? d.z / s.z : 0});
}

// In Self space the delta is rotated but not scaled, so a length of 1 moves one world unit even
// under a scaled parent.
void Transform::Translate(Vector3 delta, Space relativeTo) {
  if (relativeTo == Space::Self) position(position() + rotation() * delta);
  else position(position() + delta);
}

void Transform::Rotate(Vector3 eulerDegrees, Space relativeTo) {
  const Quaternion r = Quaternion::Euler(eulerDegrees);
  // Multiplying on the right turns about the transform's own axes, on the left about the world's.
  if (relativeTo == Space::Self) localRotation(_localRotation * r);
  else rotation(r * rotation());
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
  GameObject* self = gameObject();
  if (!self || newParent == parent()) return;
  // A cycle needs newParent inside this subtree; a leaf is spared the walk up a deep chain.
  if (newParent && (newParent == this || (childCount() > 0 && newParent->IsChildOf(this)))) return;
  // Comes before any change, so if it throws, the hierarchy is still intact.
  if (newParent) GameObject::RequireRoom(newParent->gameObject(), *self);
  // The world values and the active state depend on the old parent, so they are read before
  // Detach.
  const Vector3 worldPos = position();
  const Quaternion worldRot = rotation();
  const bool wasActive = self->activeInHierarchy();
  Scene* scene = self->scene();
  // From here this pointer owns the object until the new parent or the scene takes it over.
  std::unique_ptr<GameObject> owned = self->Detach();
  if (!owned) return;
  if (newParent) {
    newParent->gameObject()->AdoptChild(std::move(owned), -1);
  } else {
    // An object that had no scene becomes a root of the active one.
    if (!scene) scene = SceneManager::GetActiveScene();
    self->SetSceneRecursive(scene);
    scene->AddRoot(std::move(owned));
  }
  // The local values are unchanged, but the cached world values were computed under the old
  // parent.
  Invalidate();
  if (worldPositionStays) {
    position(worldPos);
    rotation(worldRot);
  }
  // Runs only on a real change of the active state, and last, when the object already has its
  // final place.
  const bool isActive = self->activeInHierarchy();
  if (self->scene() && !wasActive && isActive) self->ActivateTree();
  if (wasActive && !isActive) self->DeactivateTree();
}

int Transform::childCount() const {
  return gameObject() ? static_cast<int>(gameObject()->children().size()) : 0;
}

Transform* Transform::GetChild(int index) const {
  if (!gameObject() || index < 0 || index >= childCount()) return nullptr;
  return gameObject()->children()[static_cast<size_t>(index)]->transform();
}

// Each part of the path goes one level down, and the first child with that name wins over later
// duplicates. An empty path never leaves this transform and gives nullptr. A leading slash makes
// an empty first part, which matches only a child with an empty name.
Transform* Transform::Find(const std::string& path) const {
  std::stringstream parts(path);
  std::string part;
  const Transform* at = this;
  while (std::getline(parts, part, '/')) {
    const Transform* next = nullptr;
    for (int i = 0; i < at->childCount(); ++i) {
      if (at->GetChild(i)->gameObject()->name() == part) {
        next = at->GetChild(i);
        break;
      }
    }
    if (!next) return nullptr;
    at = next;
  }
  return at == this ? nullptr : const_cast<Transform*>(at);
}

int Transform::GetSiblingIndex() const {
  GameObject* self = gameObject();
  if (!self) return 0;
  const auto* list = self->parentObject() ? &self->parentObject()->children()
                                          : (self->scene() ? &self->scene()->_roots : nullptr);
  if (!list) return 0;
  for (size_t i = 0; i < list->size(); ++i)
    if ((*list)[i].get() == self) return static_cast<int>(i);
  return 0;
}

// The index counts positions after the object is taken out: in a, b, c, d, moving a to 2 leaves b,
// c, d and inserts it as b, c, a, d. Values outside the list are clamped to its ends.
void Transform::SetSiblingIndex(int index) {
  GameObject* self = gameObject();
  if (!self) return;
  auto* list = self->parentObject() ? &self->parentObject()->_children
                                    : (self->scene() ? &self->scene()->_roots : nullptr);
  if (!list) return;
  const int from = GetSiblingIndex();
  std::unique_ptr<GameObject> owned = std::move((*list)[static_cast<size_t>(from)]);
  list->erase(list->begin() + from);
  if (index < 0) index = 0;
  if (index > static_cast<int>(list->size())) index = static_cast<int>(list->size());
  list->insert(list->begin() + index, std::move(owned));
  GameObject::NoteTreeChange();
}

// The index is far larger than a real list, and SetSiblingIndex clamps it to the end.
void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

Transform* Transform::root() const {
  const Transform* t = this;
  while (t->parent()) t = t->parent();
  return const_cast<Transform*>(t);
}

// The walk starts at this transform, so it counts as a child of itself; SetParent relies on
// nullptr ending the walk at the root.
bool Transform::IsChildOf(const Transform* ancestor) const {
  for (const Transform* t = this; t; t = t->parent())
    if (t == ancestor) return true;
  return false;
}

// In a parent of 800 by 600 at the origin, the default anchors meet at (400, 300). With size delta
// 100 by 100 and no offset, the result starts at (350, 250). With anchors from 0 to 1 the size
// delta is added to the parent's size: -20 gives a width of 780.
Rect RectTransform::RectIn(Rect parentRect) const {
  const float minX = parentRect.x + parentRect.width * _anchorMin.x;
  const float maxX = parentRect.x + parentRect.width * _anchorMax.x;
  const float minY = parentRect.y + parentRect.height * _anchorMin.y;
  const float maxY = parentRect.y + parentRect.height * _anchorMax.y;
  const float width = (maxX - minX) + _sizeDelta.x;
  const float height = (maxY - minY) + _sizeDelta.y;
  // The anchored position is the pivot's offset from the anchors' reference point.
  const float refX = minX + (maxX - minX) * _pivot.x;
  const float refY = minY + (maxY - minY) * _pivot.y;
  const float pivotX = refX + _anchoredPosition.x;
  const float pivotY = refY + _anchoredPosition.y;
  return {pivotX - width * _pivot.x, pivotY - height * _pivot.y, width, height};
}

}  // namespace hotshell
