// [SECTION] Slots
// [SECTION] Starting, stepping and stopping
// [SECTION] The routine steps of the frame
// [SECTION] Catching up within the frame
// [SECTION] Waits
#include "engine/routine.h"

#include <algorithm>
#include <string>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/time.h"
#include "services/http.h"

namespace hotshell {

// [SECTION] Slots

struct RoutineScheduler::Slot {
  Routine::Handle handle;
  const Behaviour* owner = nullptr;  // identity only; liveness comes from ownerRef
  Ref<Behaviour> ownerRef;
  bool running = false;
  bool stopped = false;

  void Destroy() {
    if (handle) std::exchange(handle, {}).destroy();
  }
};

RoutineScheduler::RoutineScheduler() = default;
RoutineScheduler::~RoutineScheduler() = default;

// [SECTION] Starting, stepping and stopping

void RoutineScheduler::Start(Behaviour* owner, Routine routine) {
  if (!routine) return;
  if (!IsLive(owner) || !owner->gameObject() || !owner->gameObject()->activeInHierarchy()) {
    Debug::LogError("StartCoroutine: object \"" + (owner ? owner->name() : std::string()) +
                    "\" is inactive or destroyed; the routine does not run");
    return;  // the routine's frame is destroyed with `routine`
  }
  auto slot = std::make_shared<Slot>();
  slot->handle = routine.Release();
  slot->owner = owner;
  slot->ownerRef = Ref<Behaviour>(owner);
  _slots.push_back(slot);
  _byOwner[owner].push_back(slot);
  GameObject::NoteTreeChange();
  Step(slot);
}

void RoutineScheduler::Step(const std::shared_ptr<Slot>& slot) {
  if (!slot->handle || slot->stopped) return;
  slot->running = true;
  slot->handle.resume();
  slot->running = false;
  if (slot->stopped) {  // stopped from inside itself: it never runs again
    slot->Destroy();
    return;
  }
  if (!slot->handle.done()) return;
  if (std::exception_ptr error = slot->handle.promise().error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      Debug::LogException(e);
    } catch (...) {
      Debug::LogException("unknown exception in a routine", "");
    }
  }
  slot->Destroy();
}

void RoutineScheduler::Stop(const Behaviour* owner) {
  const auto found = _byOwner.find(owner);
  if (found == _byOwner.end()) return;
  // A copy: destroying a routine's frame may run code that starts routines on this owner.
  const std::vector<std::shared_ptr<Slot>> slots = found->second;
  for (const std::shared_ptr<Slot>& slot : slots) {
    if (slot->stopped) continue;
    slot->stopped = true;
    if (!slot->running) slot->Destroy();  // releases what it awaited; a request is cancelled
  }
}

void RoutineScheduler::StopAll() {
  for (auto& slot : _slots) {
    slot->stopped = true;
    if (!slot->running) slot->Destroy();
  }
  _slots.clear();
  _byOwner.clear();
}

size_t RoutineScheduler::Count(const Behaviour* owner) const {
  const auto found = _byOwner.find(owner);
  if (found == _byOwner.end()) return 0;
  size_t n = 0;
  for (const auto& slot : found->second)
    if (slot->handle && !slot->stopped) ++n;
  return n;
}

void RoutineScheduler::Sweep() {
  const auto ended = [](const std::shared_ptr<Slot>& s) { return !s->handle && !s->running; };
  std::vector<const Behaviour*> owners;  // each owner with an ended routine, once
  for (const auto& slot : _slots)
    if (ended(slot) && (owners.empty() || owners.back() != slot->owner)) owners.push_back(slot->owner);
  if (owners.empty()) return;
  std::erase_if(_slots, ended);
  for (const Behaviour* owner : owners) {
    const auto found = _byOwner.find(owner);
    if (found == _byOwner.end()) continue;  // already swept under an earlier entry of the list
    std::erase_if(found->second, ended);
    if (found->second.empty()) _byOwner.erase(found);
  }
}

// [SECTION] The routine steps of the frame

void RoutineScheduler::Resume(bool endOfFrame) {
  const int64_t frame = Time::frameCount();
  const std::vector<std::shared_ptr<Slot>> snapshot = _slots;
  for (const auto& slot : snapshot) {
    if (!slot->handle || slot->stopped || slot->running) continue;
    if (!slot->ownerRef) {  // owner destroyed without stopping: nothing may run for it
      slot->stopped = true;
      slot->Destroy();
      continue;
    }
    RoutineWait& wait = slot->handle.promise().wait;
    bool ready = false;
    switch (wait.kind) {
      case RoutineWait::Kind::EndOfFrame: ready = endOfFrame; break;
      case RoutineWait::Kind::NextFrame: ready = !endOfFrame && wait.frame < frame; break;
      case RoutineWait::Kind::Until: ready = !endOfFrame && Ready(slot, wait); break;
      case RoutineWait::Kind::None: ready = !endOfFrame; break;
    }
    if (slot->stopped) {
      slot->Destroy();
      continue;
    }
    if (!ready) continue;
    wait = RoutineWait{};
    Step(slot);
  }
}

// [SECTION] Catching up within the frame

bool RoutineScheduler::Ready(const std::shared_ptr<Slot>& slot, RoutineWait& wait) {
  // The predicate lives in the routine's frame and may stop its own owner: while it runs the
  // slot counts as running, so the frame outlives the call.
  slot->running = true;
  bool ready = false;
  try {
    ready = wait.ready();
  } catch (const std::exception& e) {
    Debug::LogException(e);
    slot->stopped = true;
  }
  slot->running = false;
  return ready;
}

void RoutineScheduler::CatchUp(Deadline until) {
  const auto soon = [](const std::shared_ptr<Slot>& s) {
    return s->handle && !s->stopped && !s->running && s->handle.promise().wait.soon;
  };
  if (std::none_of(_slots.begin(), _slots.end(), soon)) return;
  http::Client& client = http::Client::Main();
  using std::chrono::steady_clock;
  const auto msLeft = [until] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(until - steady_clock::now()).count();
  };
  while (steady_clock::now() < until) {
    client.Pump();
    bool waiting = false;
    if (CatchUpPass(until, waiting)) continue;
    if (!waiting) return;
    // Only requests are waited for: wake at the first that finishes, or when the budget is spent
    // (a wait counts whole milliseconds; the last fraction is left to the frame).
    bool finished = false;
    for (long long left = msLeft(); !finished && left > 0; left = msLeft())
      finished = client.Wait(static_cast<int>(left));
    if (!finished) return;
  }
}

bool RoutineScheduler::CatchUpPass(Deadline until, bool& waiting) {
  bool resumed = false;
  const std::vector<std::shared_ptr<Slot>> snapshot = _slots;  // with the routines started since
  for (const auto& slot : snapshot) {
    if (!slot->handle || slot->stopped || slot->running || !slot->ownerRef) continue;
    RoutineWait& wait = slot->handle.promise().wait;
    if (!wait.soon) continue;
    const bool ready = Ready(slot, wait);
    if (slot->stopped) {
      slot->Destroy();
      continue;
    }
    if (!ready) {
      waiting = true;
      continue;
    }
    wait = RoutineWait{};
    Step(slot);
    resumed = true;
    if (std::chrono::steady_clock::now() >= until) return true;
  }
  return resumed;
}

// [SECTION] Waits

std::suspend_always Routine::promise_type::await_transform(NextFrame) {
  wait = {RoutineWait::Kind::NextFrame, Time::frameCount(), {}};
  return {};
}

std::suspend_always Routine::promise_type::await_transform(EndOfFrame) {
  wait = {RoutineWait::Kind::EndOfFrame, Time::frameCount(), {}};
  return {};
}

std::suspend_always Routine::promise_type::await_transform(WaitUntil& w) {
  wait = {RoutineWait::Kind::Until, Time::frameCount(), w.ready};
  return {};
}

void Routine::promise_type::SetUntilDone(const std::shared_ptr<http::Request>& request) {
  http::Request* raw = request.get();
  wait = {RoutineWait::Kind::Until, Time::frameCount(), [raw] { return !raw || raw->IsDone(); }};
}

}  // namespace hotshell
