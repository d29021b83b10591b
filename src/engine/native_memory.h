#pragma once
// Native memory held on behalf of scripts, by kind, against one budget (limits.nativeBytes). The
// Lua heap has its own cap; this one covers what bindings make the shell hold outside it. A charge
// is an atomic add where the memory is made and a subtraction where it is freed; a native call
// from a script past the budget is refused (hotload's guarded entry), so a script overshoots by at
// most one call's worth, which the per-kind caps bound.
#include <cstdint>
#include <string>

namespace hotshell {

enum class NativeKind { Texts, Meshes, Particles, Audio, LogEntries, Objects, RequestBodies, Count };

class NativeMemory {
 public:
  static void Charge(NativeKind kind, int64_t bytes);  // negative: released
  static int64_t Held(NativeKind kind);
  static int64_t Total();
  static int64_t Budget();  // limits.nativeBytes; 0 or less: none
  static bool Over();
  // Throws OverText() when past the budget.
  static void RefuseWhenOver();
  // "not enough memory: ...", naming the budget and the kind that holds the most.
  static std::string OverText();
  static const char* Name(NativeKind kind);
};

// One holder's charge of one kind: set to what it holds now, given back when it goes. Copies
// charge again, as they hold their own copy.
class NativeCharge {
 public:
  explicit NativeCharge(NativeKind kind, int64_t bytes = 0) : _kind(kind) { Set(bytes); }
  NativeCharge(const NativeCharge& other) : NativeCharge(other._kind, other._bytes) {}
  NativeCharge& operator=(const NativeCharge& other) {
    Set(other._bytes);
    return *this;
  }
  ~NativeCharge() { Set(0); }
  void Set(int64_t bytes) {
    if (bytes != _bytes) NativeMemory::Charge(_kind, bytes - _bytes);
    _bytes = bytes;
  }
  int64_t bytes() const { return _bytes; }

 private:
  NativeKind _kind;
  int64_t _bytes = 0;
};

}  // namespace hotshell
