/*
 * Passes a component's name, tag and transform through to its owning game object, and turns a
 * change of a behaviour's enabled flag into Awake, OnEnable and OnDisable calls. Those hooks run
 * through Guarded, so an exception is logged and does not reach the code that set the flag.
 * Routine calls go to the engine, with the behaviour as owner.
 */
#include "engine/component.h"

#include "engine/engine.h"
#include "engine/game_object.h"

namespace hotshell {

Transform* Component::transform() const { return _gameObject ? _gameObject->transform() : nullptr; }

const std::string& Component::name() const {
  static const std::string none;
  return _gameObject ? _gameObject->name() : none;
}

void Component::name(std::string value) {
  if (_gameObject) _gameObject->name(std::move(value));
}

const std::string& Component::tag() const {
  static const std::string none;
  return _gameObject ? _gameObject->tag() : none;
}

Behaviour::~Behaviour() {
  if (Engine::Main().RoutineCount(this) > 0) Engine::Main().StopRoutines(this);
}

bool Behaviour::isActiveAndEnabled() const {
  return IsAlive() && _enabled && gameObject() && gameObject()->activeInHierarchy();
}

void Behaviour::enabled(bool value) {
  if (_enabled == value) return;
  _enabled = value;
  GameObject* go = gameObject();
  // The new flag is already stored, but no hook runs while the object is outside a scene or
  // inactive.
  if (!go || !go->scene() || !go->activeInHierarchy() || !IsAlive()) return;
  if (value) {
    if (!_awoken) {
      _awoken = true;
      Guarded([this] { Awake(); });
    }
    // Awake may have disabled or destroyed this behaviour, so both are tested again.
    if (!_enabledCalled && _enabled && IsAlive()) {
      _enabledCalled = true;
      GameObject::NoteTreeChange();
      Guarded([this] { OnEnable(); });
    }
  } else if (_enabledCalled) {
    _enabledCalled = false;
    Guarded([this] { OnDisable(); });
  }
}

void Behaviour::StartCoroutine(Routine routine) { Engine::Main().StartRoutine(this, std::move(routine)); }
void Behaviour::StopAllCoroutines() { Engine::Main().StopRoutines(this); }
size_t Behaviour::RunningCoroutines() const { return Engine::Main().RoutineCount(this); }

}  // namespace hotshell
