#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/engine_fixture.h"

#include "engine/fx/particle_system.h"
#include "engine/game_object.h"
#include "engine/registry.h"
#include "engine/resources.h"

namespace hotshell {
namespace {

constexpr float kStep = 1.0f / 60;  // the virtual clock's frame

class Particles : public testing::EngineTest {
 protected:
  // An object with a particle system whose fields come from the template's JSON form.
  ParticleSystem* Make(const std::string& fields) {
    auto t = Template::Parse(R"({"objects": [{"name": "Fx", "components": [
        {"type": "Hotshell.Engine.ParticleSystem", "fields": {)" + fields + "}}]}]}",
                             "fx.prefab");
    return Instantiate(t)->GetComponent<ParticleSystem>();
  }
};

// Straight up from a point, under gravity: every particle is where semi-implicit Euler steps of
// one frame put it, for the frames of its age.
TEST_F(Particles, MoveOnEngineTimeUnderGravity) {
  ParticleSystem* ps = Make(R"("shapeType": "Cone", "shapeAngle": 0, "shapeRadius": 0, "startSpeed": 6,
                               "gravity": [0, -3, 0], "emissionRate": 20, "startLifetime": 10)");
  engine.RunFrames(61);
  ASSERT_GE(ps->particleCount(), 19);
  ASSERT_LE(ps->particleCount(), 21);
  const ParticleBuffer& p = ps->particles();
  for (size_t i = 0; i < p.count(); ++i) {
    const float n = std::round(p.age[i] / kStep);
    const float expected = n * 6 * kStep - 3 * kStep * kStep * n * (n + 1) / 2;
    EXPECT_NEAR(p.py[i], expected, 1e-3f) << "particle " << i << " at age " << p.age[i];
    EXPECT_NEAR(p.px[i], 0, 1e-5f);
    EXPECT_NEAR(p.vy[i], 6 - 3 * n * kStep, 1e-3f);
  }
}

TEST_F(Particles, TheSameSeedGivesTheSameParticles) {
  const std::string shape = R"("shapeType": "Circle", "shapeRadius": 2, "emissionRate": 50, "randomSeed": )";
  ParticleSystem* a = Make(shape + "7");
  ParticleSystem* b = Make(shape + "7");
  ParticleSystem* c = Make(shape + "8");
  engine.RunFrames(30);
  ASSERT_GT(a->particleCount(), 10);
  ASSERT_EQ(a->particleCount(), b->particleCount());
  EXPECT_EQ(a->particles().px, b->particles().px);
  EXPECT_EQ(a->particles().vy, b->particles().vy);
  EXPECT_NE(a->particles().px, c->particles().px);
  for (size_t i = 0; i < a->particles().count(); ++i)  // inside the disc, moving outwards
    EXPECT_LE(std::hypot(a->particles().px[i], a->particles().py[i]), 2 + 5 * 0.5f + 1e-3f);

  // A restart from a stop reseeds: it replays what a system that never played does.
  ParticleSystem* fresh = Make(shape + R"(7, "playOnAwake": false)");
  a->Stop(true);
  for (ParticleSystem* s : {a, fresh}) {
    s->Play();
    for (int i = 0; i < 30; ++i) s->Simulate(kStep);
  }
  ASSERT_GT(fresh->particleCount(), 10);
  EXPECT_EQ(a->particles().px, fresh->particles().px);
}

TEST_F(Particles, EmissionCounts) {
  struct Case {
    const char* fields;
    int frames;
    int minCount, maxCount;
    bool stopped;
  } cases[] = {
      {R"("emissionRate": 30)", 60, 29, 31, false},
      {R"("emissionRate": 1000, "maxParticles": 5)", 60, 5, 5, false},
      {R"("emissionRate": 0)", 60, 0, 0, false},
      {R"("emissionRate": 60, "startLifetime": 0.5)", 120, 29, 31, false},  // lives bound the count
      // One cycle of 0.5 s: emission ends, and the system stops once its particles have died.
      {R"("emissionRate": 60, "loop": false, "duration": 0.5, "startLifetime": 0.2)", 60, 0, 0, true},
      {R"("emissionRate": 60, "loop": false, "duration": 0.5, "startLifetime": 5)", 90, 29, 31, false},
      {R"("emissionRate": 60, "playOnAwake": false)", 60, 0, 0, true},
      {R"("emissionRate": 1000000, "maxParticles": 1000000)", 10, 100000, 100000, false},  // capped
  };
  for (const Case& c : cases) {
    ParticleSystem* ps = Make(c.fields);
    engine.RunFrames(c.frames);
    EXPECT_GE(ps->particleCount(), c.minCount) << c.fields;
    EXPECT_LE(ps->particleCount(), c.maxCount) << c.fields;
    EXPECT_EQ(ps->isStopped(), c.stopped) << c.fields;
    EXPECT_LE(ps->maxParticles(), ParticleSystem::kMaxParticlesCap);
    Destroy(ps->gameObject());
  }
}

TEST_F(Particles, PauseStopAndClear) {
  ParticleSystem* ps = Make(R"("emissionRate": 60, "startLifetime": 0.5, "startSpeed": 1)");
  engine.RunFrames(20);
  EXPECT_TRUE(ps->isPlaying());
  const int count = ps->particleCount();
  const std::vector<float> held = ps->particles().py;

  ps->Pause();  // nothing moves, nothing is born
  engine.RunFrames(10);
  EXPECT_TRUE(ps->isPaused());
  EXPECT_EQ(ps->particleCount(), count);
  EXPECT_EQ(ps->particles().py, held);

  ps->Play();  // resumes where it was
  engine.RunFrames(1);
  EXPECT_TRUE(ps->isPlaying());
  EXPECT_GT(ps->particles().py[0], held[0]);

  ps->Stop();  // no more births; the living finish their lives
  EXPECT_TRUE(ps->isStopped());
  const int atStop = ps->particleCount();
  engine.RunFrames(15);
  EXPECT_LT(ps->particleCount(), atStop);
  EXPECT_GT(ps->particleCount(), 0);
  engine.RunFrames(30);
  EXPECT_EQ(ps->particleCount(), 0);

  ps->Play();
  engine.RunFrames(10);
  ps->Clear();  // gone at once; emission goes on
  EXPECT_EQ(ps->particleCount(), 0);
  EXPECT_TRUE(ps->isPlaying());
  engine.RunFrames(10);
  EXPECT_GT(ps->particleCount(), 0);
  ps->Stop(true);
  EXPECT_EQ(ps->particleCount(), 0);

  ps->main().loop(false);
  EXPECT_FALSE(ps->loop);
}

TEST_F(Particles, SettingsThatCannotRunAreRefused) {
  const TypeInfo* type = Registry::Main().Find("Hotshell.Engine.ParticleSystem");
  ASSERT_TRUE(type);
  ParticleSystem* ps = Make("");
  const std::pair<const char*, Value> refused[] = {
      {"duration", 0.0}, {"startLifetime", -1.0}, {"emissionRate", std::nan("")}, {"shapeAngle", 91.0},
      {"startSize", INFINITY},
  };
  for (const auto& [name, value] : refused)
    EXPECT_THROW(type->FindField(name)->set(*ps, value), ReflectionError) << name;
  type->FindField("maxParticles")->set(*ps, Value{int64_t{5'000'000}});
  EXPECT_EQ(ps->maxParticles(), ParticleSystem::kMaxParticlesCap);
}

}  // namespace
}  // namespace hotshell
