#pragma once
// Particle systems: a component that emits particles from its object, moves them every frame on
// engine time and hands them to the renderer as quads. The simulation is deterministic for a given
// seed: Play from a stop reseeds, so a restart replays the same particles.
//
// Particles live in flat arrays (ParticleBuffer), one per quantity, so one frame's update is a few
// tight loops; dead particles are swapped out with the last one.
#include <cstdint>
#include <vector>

#include "engine/enum_names.h"
#include "services/math.h"
#include "engine/component.h"

namespace hotshell {

HOTSHELL_ENUM(ParticleSystemSimulationSpace, Local, World)
HOTSHELL_ENUM(ParticleSystemShapeType, Point, Circle, Cone)

struct ParticleBuffer {
  std::vector<float> px, py, pz;  // position: the system's local space, or world space
  std::vector<float> vx, vy, vz;  // velocity, units per second
  std::vector<float> age, lifetime, size;
  size_t count() const { return px.size(); }
};

class ParticleSystem : public Behaviour {
 public:
  static constexpr int kMaxParticlesCap = 100000;  // what a downloaded template may ask for at most

  // The main settings, as the inspector reaches them: an accessor over this system.
  class MainModule {
   public:
    explicit MainModule(ParticleSystem* system) : _system(system) {}
    bool loop() const { return _system->loop; }
    void loop(bool value) { _system->loop = value; }
    float duration() const { return _system->duration(); }
    int maxParticles() const { return _system->maxParticles(); }

   private:
    ParticleSystem* _system;
  };
  MainModule main() { return MainModule(this); }

  // [SECTION] Settings. Setters refuse values no simulation can run on (ReflectionError).
  float duration() const { return _duration; }  // seconds of emission per cycle
  void duration(float seconds);
  bool loop = true;
  bool playOnAwake = true;
  float startLifetime() const { return _startLifetime; }
  void startLifetime(float seconds);
  float startSpeed() const { return _startSpeed; }
  void startSpeed(float unitsPerSecond);
  float startSize() const { return _startSize; }
  void startSize(float units);
  Color startColor = Color::White();
  bool fadeOut = true;               // alpha falls to zero over each particle's life
  Vector3 gravity{0, 0, 0};          // units per second squared
  int maxParticles() const { return _maxParticles; }
  void maxParticles(int value);      // clamped to 0..kMaxParticlesCap
  ParticleSystemSimulationSpace simulationSpace = ParticleSystemSimulationSpace::Local;
  float emissionRate() const { return _emissionRate; }  // particles per second
  void emissionRate(float perSecond);
  ParticleSystemShapeType shapeType = ParticleSystemShapeType::Cone;
  float shapeRadius() const { return _shapeRadius; }  // circle and cone base, units
  void shapeRadius(float units);
  float shapeAngle() const { return _shapeAngle; }    // cone half-angle, degrees (0..90)
  void shapeAngle(float degrees);
  int64_t randomSeed = 1;

  // [SECTION] Playback
  void Play();   // from a stop: from the start, reseeded; from a pause: resumes
  void Pause();  // freezes emission and particles
  void Stop(bool clear = false);  // ends emission; the live particles finish their lives unless cleared
  void Clear();  // removes the live particles, playing or not
  // Advances by seconds as one frame would (Update calls it with the frame's scaled time).
  void Simulate(float seconds);
  bool isPlaying() const { return _state == State::Playing; }
  bool isPaused() const { return _state == State::Paused; }
  bool isStopped() const { return _state == State::Stopped; }
  bool isEmitting() const { return isPlaying() && (loop || _time < _duration); }
  int particleCount() const { return static_cast<int>(_particles.count()); }
  float time() const { return _time; }  // seconds into the current cycle
  const ParticleBuffer& particles() const { return _particles; }
  // The colour a particle is drawn with now.
  Color ParticleColor(size_t index) const;

  void Awake() override;
  void Update() override;

 private:
  enum class State { Stopped, Playing, Paused };
  void Emit(int count);
  void Advance(float seconds);
  uint32_t NextRandom();
  float Random01();

  State _state = State::Stopped;
  float _duration = 5, _startLifetime = 5, _startSpeed = 5, _startSize = 1;
  int _maxParticles = 1000;
  float _emissionRate = 10, _shapeRadius = 1, _shapeAngle = 25;
  float _time = 0;             // seconds into the cycle
  float _emitCredit = 0;       // fractional particles owed by the emission rate
  uint64_t _random = 0;
  ParticleBuffer _particles;
  NativeCharge _particleCharge{NativeKind::Particles};  // the buffer's nine arrays as allocated
};

}  // namespace hotshell
