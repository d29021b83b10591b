// The animation asset: parsing and checking the JSON form, loading its images, the cache.
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "engine/application.h"
#include "engine/resources.h"
#include "services/fs.h"
#include "services/json/document_reader.h"
#include "runtimes/skeletal.h"

namespace hotshell::skeletal {
namespace {

using Document = json::DocumentReader<AssetError>;
using json::ElementPath;
using json::MemberPath;

// Reads a required count of seconds. Fail has to throw, because v is dereferenced straight after
// the check. Whole numbers pass too, so both 2 and 1.6 are accepted, while a missing key, a string
// or -0.1 is refused with the member's path in the message.
float Seconds(const nlohmann::json& holder, const char* key, const Document& doc, const std::string& at) {
  auto v = holder.find(key);
  if (v == holder.end() || !v->is_number()) doc.Fail(MemberPath(at, key), "expected a number");
  const double d = v->get<double>();
  if (!std::isfinite(d) || d < 0) doc.Fail(MemberPath(at, key), "expected a number of seconds, 0 or more");
  return static_cast<float>(d);
}

// "ui/bg/idle.json" gives "ui/bg". A bare "idle.json" gives an empty string, which Parse takes to
// mean that image names are used without a folder prefix.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

// Relies on the time order Parse enforces, since the scan stops at the first later frame. With
// frames at 0, 0.4 and 0.8, time 0.5 passes 0 and 0.4, stops at 0.8 and answers the 0.4 frame. Of
// frames with equal times the last wins, and a time before the first frame still gives the first.
const Frame* Animation::FrameAt(float time) const {
  const Frame* shown = frames.empty() ? nullptr : &frames.front();
  for (const Frame& f : frames) {
    if (f.time > time) break;
    shown = &f;
  }
  return shown;
}

// The answer points into _animations, so it lasts only as long as the asset does; a TrackEntry
// holds the asset for that reason.
const Animation* AnimationAsset::FindAnimation(const std::string& name) const {
  for (const Animation& a : _animations)
    if (a.name == name) return &a;
  return nullptr;
}

std::shared_ptr<AnimationAsset> AnimationAsset::Parse(std::string_view text, const std::string& source,
                                                      const std::string& imageFolder) {
  const Document doc(source);
  const nlohmann::json root = doc.ParseObject(text);
  auto format = root.find("format");
  // A format that is not a string compares unequal as well, so it needs no type check of its own.
  if (format == root.end() || *format != kAssetFormat) doc.Fail("format", std::string("expected \"") + kAssetFormat + "\"");

  auto asset = std::make_shared<AnimationAsset>();
  asset->_sourceName = source;
  // The size is optional: without it _size keeps its default. When present it must be exactly two
  // numbers.
  if (auto size = root.find("size"); size != root.end()) {
    if (!size->is_array() || size->size() != 2 || !(*size)[0].is_number() || !(*size)[1].is_number())
      doc.Fail("size", "expected [width, height]");
    asset->_size = {(*size)[0].get<float>(), (*size)[1].get<float>()};
  }
  auto animations = root.find("animations");
  if (animations == root.end() || !animations->is_array() || animations->empty())
    doc.Fail("animations", "expected a non-empty array");

  // Frames often share images: decode each file once.
  std::map<std::string, std::shared_ptr<Sprite>> sprites;
  for (size_t i = 0; i < animations->size(); ++i) {
    const nlohmann::json& a = (*animations)[i];
    const std::string at = ElementPath("animations", i);
    if (!a.is_object()) doc.Fail(at, "expected an object");
    Animation animation;
    auto name = a.find("name");
    if (name == a.end() || !name->is_string() || name->get<std::string>().empty())
      doc.Fail(MemberPath(at, "name"), "expected a non-empty string");
    animation.name = name->get<std::string>();
    // Searches the animations already appended, which works because each one is pushed only at the
    // end of its own pass. Unique names keep FindAnimation unambiguous.
    if (asset->FindAnimation(animation.name)) doc.Fail(MemberPath(at, "name"), "duplicate animation " + animation.name);
    animation.duration = Seconds(a, "duration", doc, at);
    auto frames = a.find("frames");
    if (frames == a.end() || !frames->is_array() || frames->empty()) doc.Fail(MemberPath(at, "frames"), "expected a non-empty array");
    for (size_t j = 0; j < frames->size(); ++j) {
      const nlohmann::json& f = (*frames)[j];
      const std::string fat = ElementPath(MemberPath(at, "frames"), j);
      if (!f.is_object()) doc.Fail(fat, "expected an object");
      Frame frame;
      frame.time = Seconds(f, "time", doc, fat);
      if (j == 0 && frame.time != 0) doc.Fail(MemberPath(fat, "time"), "the first frame starts at 0");
      // back() is valid here because every earlier frame has been pushed by now. Equal times are
      // allowed.
      if (j > 0 && frame.time < animation.frames.back().time) doc.Fail(MemberPath(fat, "time"), "frames go in time order");
      // A frame exactly at the end is accepted: with duration 1.6, time 1.6 passes and 1.7 fails.
      // A one-shot holds such a frame at its end, whereas a loop wraps before reaching it.
      if (frame.time > animation.duration) doc.Fail(MemberPath(fat, "time"), "after the end of the animation");
      auto image = f.find("image");
      if (image == f.end() || !image->is_string()) doc.Fail(MemberPath(fat, "image"), "expected a string");
      frame.image = image->get<std::string>();
      // The lookup creates an empty slot for a new image name, and the reference lets the code
      // below fill it for later frames. The key is the name as written in the asset.
      auto& sprite = sprites[frame.image];
      if (!sprite) {
        const std::string path = imageFolder.empty() ? frame.image : imageFolder + "/" + frame.image;
        std::shared_ptr<Texture2D> texture = Resources::LoadTexture(path);
        if (!texture) doc.Fail(MemberPath(fat, "image"), "no PNG or JPEG image " + path + " in the resources");
        const Rect whole{0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())};
        sprite = Sprite::Create(texture, whole, {0.5f, 0.5f});
      }
      frame.sprite = sprite;
      animation.frames.push_back(std::move(frame));
    }
    asset->_animations.push_back(std::move(animation));
  }
  return asset;
}

std::shared_ptr<AnimationAsset> AnimationAsset::Load(const std::string& path) {
  // Weak pointers let an asset go once its last holder does; the next Load then finds an expired
  // entry, reads the file again and overwrites it.
  static std::map<std::string, std::weak_ptr<AnimationAsset>> cache;
  const std::optional<std::string> file = fs::JoinInside(Application::resourcesPath(), path);
  if (!file) return nullptr;
  if (auto it = cache.find(*file); it != cache.end())
    if (auto cached = it->second.lock()) return cached;
  if (!fs::Exists(*file)) return nullptr;
  const Bytes bytes = fs::ReadAll(*file);
  // The full path becomes the source name for messages, but the image folder comes from the
  // relative path, because LoadTexture is given paths relative to the resources.
  auto asset = Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), *file, FolderOf(path));
  // Reached only when Parse succeeded, so a malformed file is never cached and the next Load tries
  // it again.
  cache[*file] = asset;
  return asset;
}

}  // namespace hotshell::skeletal
