#pragma once
// Objects and weak references. Scenes own game objects, game objects own components; everything
// else holds a Ref<T>, which turns false once its object is destroyed ("counts as none").
#include <cstdint>
#include <memory>
#include <string>

#include "engine/native_memory.h"

namespace hotshell {

class Object {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Components answer with their game object's name.
  virtual const std::string& name() const { return _name; }
  virtual void name(std::string value) { _name = std::move(value); }
  int64_t GetInstanceID() const { return _id; }
  bool IsAlive() const { return _life->alive; }
  // True from the moment destroying begins: hooks that destroy the object again change nothing.
  bool destroying() const { return _destroying; }

  // The shared liveness cell that every Ref to this object points at.
  struct Life {
    bool alive = true;
  };
  const std::shared_ptr<Life>& life() const { return _life; }

 protected:
  void MarkDestroyed() { _life->alive = false; }

 private:
  friend class GameObject;
  friend class Component;
  std::string _name;
  int64_t _id;
  std::shared_ptr<Life> _life;
  bool _destroying = false;
  // What an object costs natively (its members, its liveness cell, its places in the scene's
  // lists), as one measured figure: a script's GameObject.Create with its Transform took about
  // 440 bytes. Kinds with large buffers charge those themselves.
  NativeCharge _charge{NativeKind::Objects, kObjectBytes};

 public:
  static constexpr int64_t kObjectBytes = 256;
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* object) : _ptr(object), _life(object ? object->life() : nullptr) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& other) : _ptr(other.get()), _life(other.get() ? other.get()->life() : nullptr) {}

  T* get() const { return _life && _life->alive ? _ptr : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  // True while the reference names an object, live or destroyed (a destroyed one still "is" it).
  bool WasSet() const { return _life != nullptr; }
  // Where the reference's count lives, for a walk over many references to prefetch it.
  const void* cell() const { return _life.get(); }
  void reset() { _ptr = nullptr, _life.reset(); }
  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }

  template <class U>
  Ref<U> As() const {
    return Ref<U>(dynamic_cast<U*>(get()));
  }

 private:
  T* _ptr = nullptr;
  std::shared_ptr<Object::Life> _life;
};

// True when the object exists and has not been destroyed.
inline bool IsLive(const Object* o) { return o && o->IsAlive(); }

}  // namespace hotshell
