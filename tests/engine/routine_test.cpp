/*
 * Starts routines on a behaviour, steps the engine a counted number of frames and compares the log
 * the routines leave with the expected one. The routines append to a list in the fixture, usually
 * with the frame number, so one comparison covers both order and timing. Besides the plain waits,
 * the tests end routines by stopping, exception, deactivation and destruction, and wait on file
 * requests whose lifetime is watched through weak pointers.
 */
#include <gtest/gtest.h>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/time.h"
#include "services/http.h"
#include "support/engine_fixture.h"

namespace hotshell {
namespace {

class Host : public Behaviour {};

class Routines : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    host = GameObject::Create("Host")->AddComponent<Host>();
  }
  Host* host = nullptr;
  std::vector<std::string> steps;
};

// The name is taken by value because a coroutine copies its parameters into its frame; steps is a
// reference, so the list has to outlive the routine.
Routine Counter(std::vector<std::string>& steps, std::string name, int frames) {
  steps.push_back(name + ":begin");
  for (int i = 0; i < frames; ++i) {
    co_await NextFrame{};
    steps.push_back(name + ":" + std::to_string(Time::frameCount()));
  }
  steps.push_back(name + ":end");
}

// The first entry is logged inside StartCoroutine, before a frame has run. The end follows the
// second wait in the same frame 2, so frame 3 adds nothing.
TEST_F(Routines, RunAtOnceToTheFirstWaitThenOncePerFrame) {
  host->StartCoroutine(Counter(steps, "a", 2));
  EXPECT_EQ(steps, (std::vector<std::string>{"a:begin"}));
  engine.RunFrames(3);
  EXPECT_EQ(steps, (std::vector<std::string>{"a:begin", "a:1", "a:2", "a:end"}));
  EXPECT_EQ(host->RunningCoroutines(), 0u);
}

TEST_F(Routines, EndOfFrameAndPredicateWaits) {
  bool flag = false;
  // The captures live in the closure, not in the coroutine's frame, so the lambda is kept in a
  // local that outlasts the routine.
  auto routine = [&]() -> Routine {
    co_await EndOfFrame{};
    steps.push_back("end-of-frame " + std::to_string(Time::frameCount()));
    WaitUntil flagged{[&] { return flag; }};
    co_await flagged;
    steps.push_back("until " + std::to_string(Time::frameCount()));
  };
  host->StartCoroutine(routine());
  engine.RunFrames(3);
  EXPECT_EQ(steps, (std::vector<std::string>{"end-of-frame 1"}));
  flag = true;
  engine.RunFrames(1);
  // The flag was set after frame 3, so frame 4 is the first in which the predicate holds.
  EXPECT_EQ(steps.back(), "until 4");
}

TEST_F(Routines, StopAllFromInsideAStoppedRoutineRunsNoMoreCode) {
  // The first routine stops every routine of its behaviour (itself included) from a callback and
  // then starts a new one, as a restart does. Neither stopped routine may run another line.
  auto waiter = [&]() -> Routine {
    co_await NextFrame{};
    // The second wait puts the push in frame 2, after the stop in frame 1, whichever of the two
    // routines is stepped first.
    co_await NextFrame{};
    steps.push_back("waiter resumed");
  };
  auto restarter = [&]() -> Routine {
    co_await NextFrame{};
    auto restart = [&] {
      // The caller is itself among the stopped routines, and this closure is a local of its frame,
      // so the frame has to survive until control has returned through here.
      host->StopAllCoroutines();
      host->StartCoroutine(Counter(steps, "fresh", 1));
    };
    restart();
    co_await NextFrame{};
    steps.push_back("restarter resumed");
  };
  host->StartCoroutine(waiter());
  host->StartCoroutine(restarter());
  engine.RunFrames(5);
  // The restart ran in frame 1; the fresh routine's first wait ends in frame 2.
  EXPECT_EQ(steps, (std::vector<std::string>{"fresh:begin", "fresh:2", "fresh:end"}));
}

TEST_F(Routines, StoppedRoutinesReleaseWhatTheyHeld) {
  auto token = std::make_shared<int>(7);
  std::weak_ptr<int> watch = token;
  auto holder = [](std::shared_ptr<int> held) -> Routine {
    WaitUntil never{[] { return false; }};
    co_await never;
    (void)held;
  };
  // Moving the token leaves the routine's parameter as its only owner, so the weak pointer tells
  // exactly when the frame is destroyed.
  host->StartCoroutine(holder(std::move(token)));
  EXPECT_FALSE(watch.expired());
  host->StopAllCoroutines();
  EXPECT_TRUE(watch.expired());
  engine.RunFrames(1);
}

TEST_F(Routines, AnEscapingExceptionEndsTheRoutineAndIsLogged) {
  auto thrower = [&]() -> Routine {
    co_await NextFrame{};
    throw std::runtime_error("fetch exploded");
  };
  host->StartCoroutine(thrower());
  // The throw comes in frame 1; the second frame shows that the engine goes on and logs it only
  // once.
  engine.RunFrames(2);
  const auto errors = Logged(LogType::Exception);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("fetch exploded"), std::string::npos);
  EXPECT_EQ(host->RunningCoroutines(), 0u);
}

TEST_F(Routines, DeactivationAndDestructionStopRoutines) {
  host->StartCoroutine(Counter(steps, "a", 5));
  engine.RunFrames(1);
  host->gameObject()->SetActive(false);
  engine.RunFrames(2);
  EXPECT_EQ(steps, (std::vector<std::string>{"a:begin", "a:1"}));
  // Reactivation does not revive the first routine: a resumed one would log after "b:begin" and
  // fail the last check.
  host->gameObject()->SetActive(true);
  host->StartCoroutine(Counter(steps, "b", 5));
  DestroyImmediate(host->gameObject());
  engine.RunFrames(2);
  EXPECT_EQ(steps.back(), "b:begin");
}

TEST_F(Routines, StartingOnAnInactiveObjectIsAnErrorAndRunsNothing) {
  host->gameObject()->SetActive(false);
  host->StartCoroutine(Counter(steps, "a", 1));
  // Not even the part before the first wait runs, or "a:begin" would be here.
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(Logged(LogType::Error).size(), 1u);
}

TEST_F(Routines, AwaitingARequestResumesWithItAndStoppingReleasesIt) {
  const std::string file = data.Write("note.txt", "hello");
  std::weak_ptr<http::Request> seen;
  auto reader = [&](std::string path) -> Routine {
    // The routine's local is the owner the test watches; the outer variable is weak so that it
    // does not keep the request alive.
    std::shared_ptr<http::Request> request = http::Client::Main().Get(path);
    seen = request;
    co_await request;
    steps.push_back(request->text());
  };
  host->StartCoroutine(reader(file));
  ASSERT_TRUE(engine.RunUntil([&] { return !steps.empty(); }, 300));
  EXPECT_EQ(steps, (std::vector<std::string>{"hello"}));
  EXPECT_TRUE(seen.expired());  // released with the finished routine

  host->StartCoroutine(reader(file));
  EXPECT_FALSE(seen.expired());
  host->StopAllCoroutines();  // before the request finishes: it goes with the routine's frame
  EXPECT_TRUE(seen.expired());
  EXPECT_EQ(http::Client::Main().InFlight(), 0u);
  engine.RunFrames(3);
  EXPECT_EQ(steps.size(), 1u);
}

// A chain of reads, each started by the one before: with Soon the chain goes on within the frame
// it began in (the catch-up after the routine step), while a plain request wait and a NextFrame
// wait still take a routine step, a frame, each.
TEST_F(Routines, SoonWaitsGoOnWithinTheFrameAndOtherWaitsKeepTheirStep) {
  const std::string file = data.Write("note.txt", "hello");
  std::vector<int64_t> soonFrames, plainFrames, nextFrames;
  auto chain = [&](bool soon, std::vector<int64_t>& frames) -> Routine {
    for (int i = 0; i < 3; ++i) {
      std::shared_ptr<http::Request> request = http::Client::Main().Get(file);
      co_await Soon{request, soon};
      frames.push_back(Time::frameCount());
    }
  };
  auto stepper = [&]() -> Routine {
    for (int i = 0; i < 3; ++i) {
      co_await NextFrame{};
      nextFrames.push_back(Time::frameCount());
    }
  };
  host->StartCoroutine(chain(true, soonFrames));
  host->StartCoroutine(chain(false, plainFrames));
  host->StartCoroutine(stepper());
  // The chain with Soon is left out of the condition, so the check below also shows that it was
  // done by the time the others were.
  ASSERT_TRUE(engine.RunUntil([&] { return plainFrames.size() == 3 && nextFrames.size() == 3; }, 300));
  ASSERT_EQ(soonFrames.size(), 3u);
  // Frame numbers never fall, so equal first and last entries put the middle one in the same frame
  // too.
  EXPECT_EQ(soonFrames[0], soonFrames[2]);
  EXPECT_LT(plainFrames[0], plainFrames[1]);
  EXPECT_LT(plainFrames[1], plainFrames[2]);
  EXPECT_EQ(nextFrames, (std::vector<int64_t>{1, 2, 3}));
}

}  // namespace
}  // namespace hotshell
