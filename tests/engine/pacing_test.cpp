#include <gtest/gtest.h>

#include <memory>

#include "engine/application.h"
#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/time.h"
#include "services/http.h"
#include "support/engine_fixture.h"

namespace hotshell {
namespace {

// Asks a port where nothing listens once per frame: each request fails at once, as against an
// unreachable CDN, and its failure wakes the pacing wait.
class RefusedRequests : public Behaviour {
 public:
  void Update() override {
    if (!_request || _request->IsDone()) _request = http::Client::Main().Get("http://127.0.0.1:1/conf.json");
  }

 private:
  std::shared_ptr<http::Request> _request;
};

class Pacing : public testing::EngineTest {};

// Only an upper bound is checked: a slow machine runs fewer frames, never more.
TEST_F(Pacing, RequestsThatFailAtOnceDoNotRaiseTheFrameRate) {
  Time::UseRealClock();
  Application::targetFrameRate(60);
  GameObject::Create("Requester")->AddComponent<RefusedRequests>();
  const double start = Time::realtimeSinceStartup();
  int frames = 0;
  engine.RunPacedUntil([&] { return ++frames, Time::realtimeSinceStartup() - start >= 1.0; }, 100000);
  EXPECT_LE(frames, 62);
  EXPECT_GT(frames, 1);  // it still runs frames while the requests fail, however slowly
}

}  // namespace
}  // namespace hotshell
