// Tracks, entries and the completion event.
#include <algorithm>
#include <cmath>

#include "engine/log.h"
#include "runtimes/skeletal.h"
#include "services/trace.h"

namespace hotshell::skeletal {

// With duration 1.6 and 4.0 seconds on the track, a looping entry answers 0.8 and a one-shot
// answers 1.6. The zero check keeps fmod from dividing by zero and returning NaN.
float TrackEntry::AnimationTime() const {
  const float duration = _animation->duration;
  if (duration <= 0) return 0;
  if (_loop) return std::fmod(_trackTime, duration);
  return _trackTime < duration ? _trackTime : duration;
}

AnimationState::AnimationState(std::shared_ptr<const AnimationAsset> asset) : _asset(std::move(asset)) {}

std::shared_ptr<TrackEntry> AnimationState::SetAnimation(int trackIndex, const std::string& name, bool loop) {
  const Animation* animation = _asset ? _asset->FindAnimation(name) : nullptr;
  if (!animation) {
    Debug::LogError("Animation not found: " + name + (_asset ? " (in " + _asset->sourceName() + ")" : " (no animation asset)"));
    return nullptr;
  }
  auto entry = std::make_shared<TrackEntry>();
  entry->_asset = _asset;
  entry->_animation = animation;
  entry->_trackIndex = trackIndex;
  entry->_loop = loop;
  // Setting the same name again also makes a new entry, so it restarts from 0. Whoever still holds
  // the old entry keeps a valid object, but Update no longer advances it.
  _tracks[trackIndex] = entry;
  trace::Emit("animation", {{"track", trackIndex}, {"name", name}, {"loop", loop}});
  return entry;
}

std::shared_ptr<TrackEntry> AnimationState::Current(int trackIndex) const {
  auto it = _tracks.find(trackIndex);
  return it == _tracks.end() ? nullptr : it->second;
}

void AnimationState::ClearTrack(int trackIndex) { _tracks.erase(trackIndex); }
void AnimationState::ClearTracks() { _tracks.clear(); }

void AnimationState::Update(float deltaSeconds) {
  const float delta = deltaSeconds * _timeScale;
  // Written as a negation so that NaN is caught too.
  if (!(delta > 0)) return;  // paused, or nonsense time
  // Handlers may change _tracks, so the loop walks a copy, which also keeps an entry alive while
  // its own completion runs.
  std::vector<std::shared_ptr<TrackEntry>> entries;
  for (const auto& [index, entry] : _tracks) entries.push_back(entry);
  for (const std::shared_ptr<TrackEntry>& entry : entries) {
    // A handler earlier in this update may have replaced this entry: the new one starts later.
    if (Current(entry->_trackIndex) != entry) continue;
    const float before = entry->_trackTime;
    entry->_trackTime += delta;
    const float duration = entry->_animation->duration;
    bool complete = false;
    if (entry->_loop && duration > 0) {
      // Compares whole loops before and after: with duration 1.6, going from 1.5 to 1.7 moves the
      // count from 0 to 1 and completes. A jump from 1.5 to 5.0 moves it from 0 to 3 and still
      // raises one completion.
      complete = std::floor(entry->_trackTime / duration) > std::floor(before / duration);
    } else if (!entry->_completed && entry->_trackTime >= duration) {
      entry->_completed = true;  // a one-shot (or empty looping) entry completes once
      complete = true;
    }
    if (complete) RaiseComplete(*entry);
  }
}

void AnimationState::RaiseComplete(TrackEntry& entry) {
  // Iterates over a copy because a handler may add or remove others. One added during a completion
  // is first called for the next.
  const auto handlers = _handlers;
  for (const auto& [id, handler] : handlers) {
    const bool stillThere = std::any_of(_handlers.begin(), _handlers.end(), [id = id](const auto& h) { return h.first == id; });
    if (stillThere && handler) handler(entry);
  }
}

int AnimationState::AddCompleteHandler(CompleteHandler handler) {
  // Ids start at 1 and are not reused after a removal.
  _handlers.push_back({++_lastHandlerId, std::move(handler)});
  return _lastHandlerId;
}

void AnimationState::RemoveCompleteHandler(int id) {
  std::erase_if(_handlers, [id](const auto& h) { return h.first == id; });
}

}  // namespace hotshell::skeletal
