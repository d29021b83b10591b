#pragma once
// Routines: resumable work started on a behaviour, resumed by the frame loop.
//
//   Routine Fetch(std::string url) {
//     std::shared_ptr<http::Request> request = http::Client::Main().Get(url);
//     co_await request;  // resumes once the request has finished
//     ...
//   }
//   behaviour->StartCoroutine(Fetch(url));
//
// Await named values only. g++ 12 mishandles temporaries that have a destructor inside a
// co_await operand (a shared_ptr made by the call, a WaitUntil holding a std::function): they
// are destroyed twice or never, which frees a request too early or leaks it. The waits that hold
// such values therefore take lvalues only, so the wrong form does not compile:
//   auto request = http::Client::Main().Get(url);  co_await request;
//   WaitUntil ready{[&] { return done; }};          co_await ready;
//
// A Routine is created suspended and runs up to its first wait inside StartCoroutine. Stopping a
// routine (StopAllCoroutines, also from inside one of the behaviour's own routines) means it is
// never resumed again: it runs no more code and invokes no callback once control is back in the
// engine, and its frame is destroyed, which releases what it awaited (a request is cancelled).
#include <chrono>
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hotshell {

namespace http {
class Request;
}
class Behaviour;

struct NextFrame {};    // resume in the next frame's routine step
struct EndOfFrame {};   // resume at the end of this frame, after rendering
struct WaitUntil {      // resume in the first routine step in which the predicate holds
  std::function<bool()> ready;
};
// The launcher's wait for a request of its own boot chain: resumes as a request wait does, and
// also within the frame, in the catch-up after the routine step (RoutineScheduler::CatchUp), so a
// run of local reads and finished downloads goes on without a frame each. Game code's waits keep
// their one step a frame. Holds a reference only: `co_await Soon{request}` is safe as it stands.
// With `inFrame` false it is the plain request wait (a fetch that game code may have started).
struct Soon {
  std::shared_ptr<http::Request>& request;
  bool inFrame = true;
};

struct RoutineWait {
  enum class Kind { None, NextFrame, EndOfFrame, Until } kind = Kind::None;
  int64_t frame = 0;  // the frame in which the routine suspended
  std::function<bool()> ready;
  bool soon = false;  // a Soon: may resume in the frame's catch-up too
};

class Routine {
 public:
  struct promise_type {
    RoutineWait wait;
    std::exception_ptr error;

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }

    std::suspend_always await_transform(NextFrame);
    std::suspend_always await_transform(EndOfFrame);
    std::suspend_always await_transform(WaitUntil& w);
    // Waits for a request held in a variable of the routine, which keeps it alive.
    std::suspend_always await_transform(std::shared_ptr<http::Request>& request) {
      SetUntilDone(request);
      return {};
    }
    std::suspend_always await_transform(Soon soon) {
      SetUntilDone(soon.request);
      wait.soon = soon.inFrame;
      return {};
    }

   private:
    void SetUntilDone(const std::shared_ptr<http::Request>& request);
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : _h(h) {}
  Routine(Routine&& o) noexcept : _h(std::exchange(o._h, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (_h) _h.destroy();
      _h = std::exchange(o._h, {});
    }
    return *this;
  }
  ~Routine() {
    if (_h) _h.destroy();  // never started
  }
  explicit operator bool() const { return static_cast<bool>(_h); }
  Handle Release() { return std::exchange(_h, {}); }

 private:
  Handle _h;
};

// The routines that run, each on the behaviour that started it. The frame loop resumes them in
// its two routine steps; the engine holds the one scheduler.
class RoutineScheduler {
 public:
  RoutineScheduler();
  ~RoutineScheduler();

  // Runs the routine at once up to its first wait. An owner that is inactive or destroyed is
  // logged as an error and the routine does not run.
  void Start(Behaviour* owner, Routine routine);
  // Stops the owner's routines, also from inside one of them (that one ends once it is back here).
  void Stop(const Behaviour* owner);
  size_t Count(const Behaviour* owner) const;  // running routines of the owner
  // Resumes, in start order, the routines whose wait is over: the frame's routine step, or the
  // end-of-frame step after rendering. A routine whose owner is gone is stopped instead.
  void Resume(bool endOfFrame);
  // After the frame's routine step: while a Soon wait is over (its request finished, also one that
  // finishes while this waits) and the steady clock is before `until` (real time also under a
  // virtual clock), resumes those routines, routines they start included. Returns at once when
  // no routine waits that way.
  using Deadline = std::chrono::steady_clock::time_point;
  void CatchUp(Deadline until);
  void Sweep();    // forgets the routines that ended (after the deferred destroys)
  void StopAll();  // shutdown: no routine runs again

 private:
  struct Slot;
  void Step(const std::shared_ptr<Slot>& slot);  // resumes once; logs an escaping exception
  // The wait's predicate, called while the slot counts as running; a throw stops the routine.
  bool Ready(const std::shared_ptr<Slot>& slot, RoutineWait& wait);
  // One catch-up pass: resumes the Soon waits that are over; sets `waiting` when one is not.
  bool CatchUpPass(Deadline until, bool& waiting);
  std::vector<std::shared_ptr<Slot>> _slots;     // in start order
  // The same slots by owner: stopping or counting one behaviour's routines costs what it has, so
  // destroying many behaviours stays linear however many routines run.
  std::unordered_map<const Behaviour*, std::vector<std::shared_ptr<Slot>>> _byOwner;
};

}  // namespace hotshell
