#pragma once
// 2D skeletal animation, as much as a user-interface background needs:
//  - an animation asset (our own JSON, below) lists named animations with their durations and
//    frames, each frame an image shown from its time until the next frame's;
//  - an animation state plays one entry per track: set an animation by name on a track with a
//    loop flag, and hear a completion each time an entry reaches its end (for a looping entry,
//    at the end of every loop);
//  - a view component (SkeletalView) owns the state, advances it every frame and shows the
//    current frame in its rectangle.
//
// The asset, a file below resources/ (images relative to its folder):
//
//   {"format": "hotshell-animation/1", "size": [540, 960],
//    "animations": [{"name": "idle", "duration": 1.6,
//                    "frames": [{"time": 0, "image": "BG/idle_0.png"}, {"time": 0.4, "image": ...}]}]}
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "services/math.h"
#include "engine/texture.h"
#include "engine/ui/widget.h"

namespace hotshell::skeletal {

inline constexpr const char* kAssetFormat = "hotshell-animation/1";

struct AssetError : std::runtime_error {  // names the file and the member
  using std::runtime_error::runtime_error;
};

struct Frame {
  float time = 0;  // seconds from the start of the animation
  std::string image;
  std::shared_ptr<Sprite> sprite;
};

struct Animation {
  std::string name;
  float duration = 0;  // seconds; one loop
  std::vector<Frame> frames;  // in time order, the first at 0

  const Frame* FrameAt(float time) const;  // the frame shown at that time; none without frames
};

class AnimationAsset {
 public:
  // Parses the JSON form; images are read from resources/<imageFolder>/. Throws AssetError.
  static std::shared_ptr<AnimationAsset> Parse(std::string_view text, const std::string& sourceName,
                                               const std::string& imageFolder);
  // resources/<path>, shared while anything holds it. None (and no log) when the file is absent;
  // AssetError when it is malformed or an image is missing.
  static std::shared_ptr<AnimationAsset> Load(const std::string& path);

  const std::string& sourceName() const { return _sourceName; }
  Vector2 size() const { return _size; }  // the reference size of the artwork, in pixels
  const std::vector<Animation>& animations() const { return _animations; }
  const Animation* FindAnimation(const std::string& name) const;

 private:
  std::string _sourceName;
  Vector2 _size;
  std::vector<Animation> _animations;
};

class AnimationState;

// One animation playing on one track.
class TrackEntry {
 public:
  const Animation& animation() const { return *_animation; }
  int trackIndex() const { return _trackIndex; }
  bool loop() const { return _loop; }
  float trackTime() const { return _trackTime; }  // seconds since the entry was set
  // The time within the animation: wrapped when looping, held at the end otherwise.
  float AnimationTime() const;
  const Frame* CurrentFrame() const { return _animation->FrameAt(AnimationTime()); }

 private:
  friend class AnimationState;
  std::shared_ptr<const AnimationAsset> _asset;  // keeps the animation alive
  const Animation* _animation = nullptr;
  int _trackIndex = 0;
  bool _loop = false;
  float _trackTime = 0;
  bool _completed = false;  // a one-shot entry completes once
};

class AnimationState {
 public:
  using CompleteHandler = std::function<void(TrackEntry& entry)>;

  explicit AnimationState(std::shared_ptr<const AnimationAsset> asset);

  // Replaces whatever plays on the track. A name the asset lacks is an error in the log and
  // leaves the track as it was; the answer is then none.
  std::shared_ptr<TrackEntry> SetAnimation(int trackIndex, const std::string& name, bool loop);
  std::shared_ptr<TrackEntry> Current(int trackIndex) const;  // none when the track is empty
  void ClearTrack(int trackIndex);
  void ClearTracks();
  const std::map<int, std::shared_ptr<TrackEntry>>& tracks() const { return _tracks; }  // by index

  // Advances every track. Each entry that reaches its end raises the completion once (a looping
  // entry once per update in which it passed the end of a loop). Handlers may set animations and
  // add or remove handlers; a handler removed during a completion is not called for it.
  void Update(float deltaSeconds);

  int AddCompleteHandler(CompleteHandler handler);  // the answer identifies it
  void RemoveCompleteHandler(int id);
  size_t CompleteHandlerCount() const { return _handlers.size(); }

  float timeScale() const { return _timeScale; }
  void timeScale(float value) { _timeScale = value; }
  const std::shared_ptr<const AnimationAsset>& asset() const { return _asset; }

 private:
  void RaiseComplete(TrackEntry& entry);
  std::shared_ptr<const AnimationAsset> _asset;
  std::map<int, std::shared_ptr<TrackEntry>> _tracks;
  std::vector<std::pair<int, CompleteHandler>> _handlers;
  int _lastHandlerId = 0;
  float _timeScale = 1;
};

// The user-interface view: draws the current frame of its state in its rectangle.
class SkeletalView : public Widget {
 public:
  std::string asset;              // resources/ path of the animation asset
  std::string startingAnimation;  // set on track 0 when the view awakes, if not empty
  bool startingLoop = true;
  float timeScale = 1;

  // The state, made from the asset on first use. A missing or malformed asset gives an error in
  // the log once and an empty state, so callers never get none.
  AnimationState* animationState();
  // The frame to draw now: that of the highest track that plays something; none without one.
  std::shared_ptr<Sprite> currentSprite() const;

  void Awake() override;
  void Update() override;  // advances the state by the frame's scaled time, unless an Animator drives it

 private:
  std::unique_ptr<AnimationState> _state;
};

}  // namespace hotshell::skeletal
