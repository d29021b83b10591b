// [SECTION] Settings
// [SECTION] Playback
// [SECTION] Simulation
// [SECTION] Registry entries
#include "engine/fx/particle_system.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "engine/modules.h"
#include "engine/registry.h"
#include "engine/time.h"
#include "engine/transform.h"

namespace hotshell {

namespace {

constexpr float kLongest = 3600;     // seconds: a duration or a lifetime
constexpr float kFastest = 1e6f;     // units per second
constexpr float kLargest = 1e6f;     // units

}  // namespace

// [SECTION] Settings

void ParticleSystem::duration(float seconds) { _duration = CheckedRange(seconds, 0.05f, kLongest); }
// Zero is allowed: such a particle is emitted, then removed by the next Advance, because its age
// is no longer below its lifetime.
void ParticleSystem::startLifetime(float seconds) { _startLifetime = CheckedRange(seconds, 0.0f, kLongest); }
// A negative speed reverses the emission direction, so a Circle's particles head for the centre
// instead of outwards.
void ParticleSystem::startSpeed(float v) { _startSpeed = CheckedRange(v, -kFastest, kFastest); }
void ParticleSystem::startSize(float units) { _startSize = CheckedRange(units, 0.0f, kLargest); }
void ParticleSystem::emissionRate(float perSecond) { _emissionRate = CheckedRange(perSecond, 0.0f, 1e6f); }
void ParticleSystem::shapeRadius(float units) { _shapeRadius = CheckedRange(units, 0.0f, kLargest); }
void ParticleSystem::shapeAngle(float degrees) { _shapeAngle = CheckedRange(degrees, 0.0f, 90.0f); }

// Lowering the limit cuts the tail of all nine arrays alike, since one index is one particle
// across them. Advance moves last particles into gaps, so the ones cut aren't necessarily the
// newest.
void ParticleSystem::maxParticles(int value) {
  _maxParticles = std::clamp(value, 0, kMaxParticlesCap);
  if (particleCount() > _maxParticles) {
    for (auto* v : {&_particles.px, &_particles.py, &_particles.pz, &_particles.vx, &_particles.vy, &_particles.vz,
                    &_particles.age, &_particles.lifetime, &_particles.size})
      v->resize(static_cast<size_t>(_maxParticles));
  }
}

// [SECTION] Playback

void ParticleSystem::Play() {
  // Only a start from Stopped resets the clock, credit and random state; resuming a pause must
  // keep them or the sequence would begin again. Particles left by a Stop without clear stay
  // alive.
  if (_state == State::Stopped) {
    _time = 0;
    _emitCredit = 0;
    // The multiplication spreads neighbouring seeds far apart, and the added constant keeps seed 0
    // from starting at state 0.
    _random = static_cast<uint64_t>(randomSeed) * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
  }
  _state = State::Playing;
}

void ParticleSystem::Pause() {
  // Pausing a stopped system is ignored, so the next Play still counts as a fresh start and
  // reseeds.
  if (_state == State::Playing) _state = State::Paused;
}

void ParticleSystem::Stop(bool clear) {
  _state = State::Stopped;
  if (clear) Clear();
}

// clear() keeps the vectors' capacity, so the memory charge set in Emit still matches what is
// allocated.
void ParticleSystem::Clear() {
  for (auto* v : {&_particles.px, &_particles.py, &_particles.pz, &_particles.vx, &_particles.vy, &_particles.vz,
                  &_particles.age, &_particles.lifetime, &_particles.size})
    v->clear();
}

void ParticleSystem::Awake() {
  if (playOnAwake) Play();
}

void ParticleSystem::Update() { Simulate(Time::deltaTime()); }

// [SECTION] Simulation

// A stopped system still moves the particles it has until they die; a paused one holds them.
void ParticleSystem::Simulate(float seconds) {
  // Written as a negated comparison so that NaN is refused along with zero and negative steps.
  if (_state == State::Paused || !(seconds > 0) || !std::isfinite(seconds)) return;
  // Runs before emission: expired particles make room under the limit first, and new ones stay at
  // their spawn point with age 0 until the next step.
  Advance(seconds);
  if (_state != State::Playing) return;
  const float before = _time;
  _time += seconds;
  if (loop) {
    // Carries the overshoot into the next cycle: 4.9 plus 0.3 with a duration of 5 gives 0.2. The
    // setter's minimum of 0.05 keeps the divisor above zero.
    if (_time >= _duration) _time = std::fmod(_time, _duration);
  } else if (_time >= _duration) {
    // One cycle: emission ends at the duration, and the system stops once its particles are gone.
    _time = _duration;
  }
  // A one-shot emits only for the part of the step before its end: going from 4.9 by 0.3 with a
  // duration of 5 counts 0.1 seconds.
  const float emitting = loop ? seconds : std::max(0.0f, _time - before);
  // Fractions carry over between frames: at 10 per second and 0.016-second steps each adds 0.16,
  // so the first particle comes on the seventh. The cap stops a long step from building up a
  // backlog and keeps the cast to int in range.
  _emitCredit = std::min(_emitCredit + emitting * _emissionRate, static_cast<float>(_maxParticles) + 1);
  const int due = static_cast<int>(_emitCredit);
  _emitCredit -= static_cast<float>(due);
  // The credit is already spent, so particles that find no room are dropped rather than emitted
  // later.
  Emit(std::min(due, _maxParticles - particleCount()));
  if (!loop && _time >= _duration && particleCount() == 0) _state = State::Stopped;
}

// Velocity is updated before position, so gravity acts within the same step: from rest, with
// gravity.y at -10 and dt 0.1, vy becomes -1 and y moves by -0.1.
void ParticleSystem::Advance(float dt) {
  ParticleBuffer& p = _particles;
  const size_t n = p.count();
  const float gx = gravity.x * dt, gy = gravity.y * dt, gz = gravity.z * dt;
  float* px = p.px.data();
  float* py = p.py.data();
  float* pz = p.pz.data();
  float* vx = p.vx.data();
  float* vy = p.vy.data();
  float* vz = p.vz.data();
  float* age = p.age.data();
  for (size_t i = 0; i < n; ++i) {
    vx[i] += gx;
    vy[i] += gy;
    vz[i] += gz;
    px[i] += vx[i] * dt;
    py[i] += vy[i] * dt;
    pz[i] += vz[i] * dt;
    age[i] += dt;
  }
  // Dead ones go: the last particle takes the place of each.
  size_t live = n;
  // The index stays put after a removal because the particle moved into the slot hasn't been
  // tested yet. With four particles and number 1 dead, number 3 is copied into slot 1, live drops
  // to 3 and slot 1 is checked again.
  for (size_t i = 0; i < live;) {
    if (age[i] < p.lifetime[i]) {
      ++i;
      continue;
    }
    --live;
    for (auto* v : {&p.px, &p.py, &p.pz, &p.vx, &p.vy, &p.vz, &p.age, &p.lifetime, &p.size}) (*v)[i] = (*v)[live];
  }
  if (live != n)
    for (auto* v : {&p.px, &p.py, &p.pz, &p.vx, &p.vy, &p.vz, &p.age, &p.lifetime, &p.size}) v->resize(live);
}

uint32_t ParticleSystem::NextRandom() {  // splitmix64: small, fast, and the same on every platform
  uint64_t z = (_random += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

// Keeps the top 24 bits, which a float holds exactly, so the result runs from 0 up to
// 16777215/16777216 and never reaches 1.
float ParticleSystem::Random01() { return static_cast<float>(NextRandom() >> 8) * (1.0f / 16777216.0f); }

void ParticleSystem::Emit(int count) {
  if (count <= 0) return;
  // In World space the object's position is baked in at birth, so later movement of the object
  // leaves these particles behind; in Local space they start around zero.
  const Vector3 origin = simulationSpace == ParticleSystemSimulationSpace::World && transform()
                             ? transform()->position()
                             : Vector3{0, 0, 0};
  constexpr float kTau = 2 * std::numbers::pi_v<float>;
  ParticleBuffer& p = _particles;
  for (int k = 0; k < count; ++k) {
    Vector3 at{0, 0, 0}, dir{0, 1, 0};
    // Draws per particle vary by shape: one for Point, two for Circle, four for Cone. Adding or
    // reordering draws changes what a given seed replays.
    const float turn = Random01() * kTau;
    switch (shapeType) {
      case ParticleSystemShapeType::Point:  // every direction of the picture's plane
        dir = {std::cos(turn), std::sin(turn), 0};
        break;
      case ParticleSystemShapeType::Circle: {  // from inside the disc, outwards
        // The square root spreads points evenly over the disc's area: a draw of 0.25 gives half
        // the radius, which encloses a quarter of the area.
        const float r = _shapeRadius * std::sqrt(Random01());
        dir = {std::cos(turn), std::sin(turn), 0};
        at = {dir.x * r, dir.y * r, 0};
        break;
      }
      case ParticleSystemShapeType::Cone: {  // up from a disc across x and z, within the half-angle
        const float r = _shapeRadius * std::sqrt(Random01());
        at = {std::cos(turn) * r, 0, std::sin(turn) * r};
        // A draw of 0.5 with a shapeAngle of 25 tilts the direction 12.5 degrees from straight up.
        // The direction built from it has length 1, so startSpeed is the true speed.
        const float tilt = Random01() * _shapeAngle * (std::numbers::pi_v<float> / 180);
        const float around = Random01() * kTau;
        dir = {std::sin(tilt) * std::cos(around), std::cos(tilt), std::sin(tilt) * std::sin(around)};
        break;
      }
    }
    // Every array gets exactly one entry per particle; leaving one out would shift that quantity
    // against the others.
    p.px.push_back(origin.x + at.x);
    p.py.push_back(origin.y + at.y);
    p.pz.push_back(origin.z + at.z);
    p.vx.push_back(dir.x * _startSpeed);
    p.vy.push_back(dir.y * _startSpeed);
    p.vz.push_back(dir.z * _startSpeed);
    p.age.push_back(0);
    p.lifetime.push_back(_startLifetime);
    p.size.push_back(_startSize);
  }
  // The nine arrays grow in step, so one capacity stands for all: with 4-byte floats, room for
  // 1024 particles is charged as 36864 bytes. Trimming and clearing don't shrink capacity, so
  // updating it here is enough.
  _particleCharge.Set(static_cast<int64_t>(p.px.capacity() * 9 * sizeof(float)));
}

Color ParticleSystem::ParticleColor(size_t i) const {
  Color c = startColor;
  // Fades linearly from the start alpha: 0.8 at age 1 of 4 gives 0.6. The lifetime test avoids
  // dividing by zero for particles with no lifetime.
  if (fadeOut && _particles.lifetime[i] > 0) c.a *= std::max(0.0f, 1 - _particles.age[i] / _particles.lifetime[i]);
  return c;
}

// [SECTION] Registry entries

HOTSHELL_REGISTER_TYPES(ParticleTypes) {
  registry.AddEnum<ParticleSystemSimulationSpace>("Hotshell.Engine.ParticleSystemSimulationSpace");
  registry.AddEnum<ParticleSystemShapeType>("Hotshell.Engine.ParticleSystemShapeType");
  // Stop is registered twice because a member pointer carries no default argument; the lambda
  // provides the form without one, which leaves live particles to finish.
  registry.Component<ParticleSystem, Behaviour>("Hotshell.Engine.ParticleSystem", modules::kEngine)
      .Property<float>("duration", &ParticleSystem::duration, &ParticleSystem::duration)
      .Field("loop", &ParticleSystem::loop)
      .Field("playOnAwake", &ParticleSystem::playOnAwake)
      .Property<float>("startLifetime", &ParticleSystem::startLifetime, &ParticleSystem::startLifetime)
      .Property<float>("startSpeed", &ParticleSystem::startSpeed, &ParticleSystem::startSpeed)
      .Property<float>("startSize", &ParticleSystem::startSize, &ParticleSystem::startSize)
      .Field("startColor", &ParticleSystem::startColor)
      .Field("fadeOut", &ParticleSystem::fadeOut)
      .Field("gravity", &ParticleSystem::gravity)
      .Property<int>("maxParticles", &ParticleSystem::maxParticles, &ParticleSystem::maxParticles)
      .Field("simulationSpace", &ParticleSystem::simulationSpace).EnumType("Hotshell.Engine.ParticleSystemSimulationSpace")
      .Property<float>("emissionRate", &ParticleSystem::emissionRate, &ParticleSystem::emissionRate)
      .Field("shapeType", &ParticleSystem::shapeType).EnumType("Hotshell.Engine.ParticleSystemShapeType")
      .Property<float>("shapeRadius", &ParticleSystem::shapeRadius, &ParticleSystem::shapeRadius)
      .Property<float>("shapeAngle", &ParticleSystem::shapeAngle, &ParticleSystem::shapeAngle)
      .Field("randomSeed", &ParticleSystem::randomSeed)
      .ReadOnly("isPlaying", &ParticleSystem::isPlaying)
      .ReadOnly("isPaused", &ParticleSystem::isPaused)
      .ReadOnly("isStopped", &ParticleSystem::isStopped)
      .ReadOnly("isEmitting", &ParticleSystem::isEmitting)
      .ReadOnly("particleCount", &ParticleSystem::particleCount)
      .ReadOnly("time", &ParticleSystem::time)
      .Method("Play", &ParticleSystem::Play)
      .Method("Pause", &ParticleSystem::Pause)
      .Method("Stop", +[](ParticleSystem& s) { s.Stop(); })
      .Method("Stop", &ParticleSystem::Stop)
      .Method("Clear", &ParticleSystem::Clear)
      .Method("Simulate", &ParticleSystem::Simulate);
}

}  // namespace hotshell
