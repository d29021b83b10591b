// [SECTION] Instance and lifecycle
// [SECTION] Progress sink and display switches
// [SECTION] Disconnect dialog
// [SECTION] Backgrounds
// [SECTION] Registry
#include "features/loader_ui/ui_loader.h"

#include <fmt/format.h>

#include <climits>
#include <optional>
#include <cmath>

#include "engine/application.h"
#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/modules.h"
#include "engine/registry.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "features/loader_ui/spine_animation_controller.h"
#include "features/settings_keys.h"
#include "services/crypto.h"
#include "features/stored_settings.h"
#include "services/fs.h"
#include "services/http.h"
#include "services/trace.h"

namespace hotshell {

Ref<UILoader> UILoader::ms_instance;

namespace {

constexpr const char* kAnimationTemplate = "Prefab/BGAnimation";
constexpr const char* kBlackBGName = "BlackBG";
constexpr int kCachedBackgroundWidth = 946;
constexpr int kCachedBackgroundHeight = 2048;

void SetObjectActive(const Component* widget, bool active) {
  if (widget && widget->gameObject()) widget->gameObject()->SetActive(active);
}

// Whole percent of a fraction, truncated toward zero in single precision as the fraction is kept
// (0.999 → 99, 1 → 100). Fractions far outside 0..1 stop at the ends of int.
int WholePercent(float fraction) {
  const float percent = fraction * 100.0f;
  if (std::isnan(percent)) return 0;
  if (percent >= 2147483520.0f) return INT_MAX;  // the largest float below 2^31
  if (percent <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(percent);
}

}  // namespace

// [SECTION] Instance and lifecycle

UILoader* UILoader::Instance() {
  if (!ms_instance) ms_instance = Ref<UILoader>(FindComponent<UILoader>(true));
  return ms_instance.get();
}

void UILoader::OnEnable() {
  SetObjectActive(DisconnectRoot.get(), false);
  SetObjectActive(DisconnectMask.get(), false);
  isEnable = true;
  if (ReConnectBtn) ReConnectBtn->onClick.RemoveAllListeners();
}

void UILoader::Start() {
  // The scene must provide these; an absent one is reported here once and skipped afterwards.
  const std::pair<const char*, bool> required[] = {
      {"messContext", static_cast<bool>(messContext)},
      {"m_Slider", static_cast<bool>(m_Slider)},
      {"ReConnectBtn", static_cast<bool>(ReConnectBtn)},
      {"DisconnectRoot", static_cast<bool>(DisconnectRoot)},
      {"DisconnectMask", static_cast<bool>(DisconnectMask)},
      {"DisconnectDes", static_cast<bool>(DisconnectDes)},
      {"DisconnectDesZHT", static_cast<bool>(DisconnectDesZHT)},
      {"ReConnectBtnText", static_cast<bool>(ReConnectBtnText)},
      {"DisconnectTitle", static_cast<bool>(DisconnectTitle)},
      {"AppMess", static_cast<bool>(AppMess)},
  };
  for (const auto& [field, present] : required)
    if (!present) Debug::LogError(fmt::format("UILoader \"{0}\": the required widget {1} is not set", name(), field));
  if (!transform()->Find(kBlackBGName))
    Debug::LogError(fmt::format("UILoader \"{0}\": the required child \"{1}\" is missing", name(), kBlackBGName));

  SurviveSceneChanges(gameObject());
  if (ReConnectBtnText) ReConnectBtnText->text("重新连接");
  if (DisconnectTitle) DisconnectTitle->text("无法链接网络");
  SetObjectActive(DisconnectDes.get(), true);
  SetObjectActive(DisconnectDesZHT.get(), false);
  SetObjectActive(AppMess.get(), true);
  SetObjectActive(logo.get(), false);
  const Ref<UILoader> self(this);
  CheckBlackBG([self](bool shown) {
    if (!shown && self) self->RefreshSpineAnimation();
  });
}

void UILoader::OnDisable() {
  if (logo) logo->sprite(nullptr);
  SpineAnimation.reset();  // forgotten, not destroyed
  StopAllCoroutines();     // a background read in flight ends without a callback
  SetObjectActive(DisconnectRoot.get(), false);
  SetObjectActive(DisconnectMask.get(), false);
  isEnable = false;
}

void UILoader::OnApplicationQuit() {
  if (!ms_instance) return;
  DestroyImmediate(ms_instance.get());
  ms_instance.reset();
}

// [SECTION] Progress sink and display switches

void UILoader::SetActive(bool visiable) {
  if (root) root->SetActive(visiable);
}

void UILoader::RefreshProgress(float progress, const std::string& content) {
  if (!isEnable) return;
  _progress = progress;
  RedrawProgress();
  const std::string& text = lockTips.empty() ? content : lockTips;
  if (messContext) messContext->text(text + "...");
}

void UILoader::progressValue(float value) {
  _progress = value;
  RedrawProgress();
}

void UILoader::RedrawProgress() {
  if (!isEnable || !progressText) return;
  progressText->text(fmt::format("{0}%", WholePercent(_progress)));
  if (m_Slider) m_Slider->value(_progress);
}

void UILoader::SetSlider(bool active) {
  if (!isEnable || !m_Slider || !progressText || !messContext) return;
  SetObjectActive(m_Slider.get(), active);
  SetObjectActive(progressText.get(), active);
  SetObjectActive(messContext.get(), active);
}

void UILoader::SetHealActive(bool active) {
  if (!isEnable || !AppMess) return;
  // Scaled rather than deactivated, so the notice keeps its place in the layout.
  AppMess->transform()->localScale(active ? Vector3{1, 1, 1} : Vector3{0, 0, 0});
}

void UILoader::SetLockTips(const std::string& s) { lockTips = s; }

// [SECTION] Disconnect dialog

void UILoader::Discconect(std::function<void()> _reconnectClickAction) {
  if (!isEnable) return;
  Debug::Log("UILoader Discconect!");
  reconnectClickAction = std::move(_reconnectClickAction);
  if (ReConnectBtn) {
    ReConnectBtn->onClick.RemoveAllListeners();
    const Ref<UILoader> self(this);
    ReConnectBtn->onClick.AddListener([self] {
      if (!self || !self->reconnectClickAction) return;
      // A copy: the action may show the dialog again and so replace itself while it runs.
      const std::function<void()> action = self->reconnectClickAction;
      action();
    });
  }
  SetObjectActive(DisconnectRoot.get(), true);
  SetObjectActive(DisconnectMask.get(), true);
}

// [SECTION] Backgrounds

void UILoader::SetBlackBG(const std::shared_ptr<Sprite>& s) {
  if (Transform* child = transform()->Find(kBlackBGName)) {
    if (auto* image = child->gameObject()->GetComponent<Image>()) {
      image->sprite(s);
      // The child's own colour is the backdrop shown while it has no picture (black in the boot
      // scene); a picture shows as it is.
      if (s) image->color(Color::White());
    }
  } else {
    Debug::LogError(fmt::format("UILoader \"{0}\": no child \"{1}\" to show the background", name(), kBlackBGName));
  }
  if (SpineAnimation) SpineAnimation->SetActive(false);
}

void UILoader::CheckBlackBG(std::function<void(bool)> callback) {
  const std::string value = stored_settings::Read(settings_keys::kBackgroundPath);
  if (!value.empty()) {
    const std::string& folder = Application::writableDataPath();
    // The name comes from the downloaded configuration: it may only name a file inside the folder.
    const std::optional<std::string> path = fs::JoinInside(folder, value);
    if (!path) {
      Debug::LogError(fmt::format("{0} names no file inside the writable data folder: {1}",
                                  settings_keys::kBackgroundPath, value));
    } else if (fs::FolderExists(folder) && fs::Exists(*path)) {
      Debug::Log("缓存persistentDataPath中加载 background：" + *path);
      trace::Emit("background", {{"source", "cache"}, {"path", *path}});
      const Ref<UILoader> self(this);
      auto succ = [self, callback, path = *path](const Bytes* bytes) {
        // Under a release key only the background a verified release named is shown; any other
        // (swapped on the device, or cached before the key) waits for the boot to fetch it.
        const std::string digest = stored_settings::Read(settings_keys::kBackgroundDigest);
        if (!Application::releaseKeys().empty() && (!bytes || crypto::Sha256Hex(*bytes) != digest)) {
          Debug::LogError("UILoader: the cached background " + path + " is not the one a signed release named; not shown");
          if (callback) callback(false);
          return;
        }
        // The texture takes the image's own size; only a bad image gets the blank placeholder,
        // so a good one costs no zero-filled megabytes first.
        auto texture = std::make_shared<Texture2D>(0, 0);
        if (!bytes || !texture->LoadImage(*bytes))
          texture = std::make_shared<Texture2D>(kCachedBackgroundWidth, kCachedBackgroundHeight);
        const Rect whole{0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())};
        if (self) self->SetBlackBG(Sprite::Create(texture, whole, {0.5f, 0.5f}));
        if (callback) callback(true);
      };
      auto fail = [callback](const Bytes*) {
        if (callback) callback(false);
      };
      StartCoroutine(LoadPersistentDataPathWWW(*path, std::move(succ), std::move(fail)));
      return;
    }
  }
  if (callback) callback(false);
}

namespace {

// Game code names the file to read: it may only be one inside the writable data folder, and the
// read uses the lexically normalised path, so no ".." reaches the system.
std::optional<std::string> InsideDataFolder(const std::string& path) {
  std::string prefix = Application::writableDataPath();
  if (prefix.empty()) return std::nullopt;
  if (prefix.back() != '/') prefix += '/';
  if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return fs::JoinInside(Application::writableDataPath(), path.substr(prefix.size()));
}

}  // namespace

Routine UILoader::LoadPersistentDataPathWWW(std::string path, BytesCallback succCall, BytesCallback failCall) {
  Debug::Log(path);
  const std::optional<std::string> inside = InsideDataFolder(path);
  if (!inside) {
    Debug::LogError("LoadPersistentDataPathWWW: " + path + " is no file inside the writable data folder");
    if (failCall) failCall(nullptr);
    co_return;
  }
  path = *inside;
  // The client makes the file:// URL from the path, encoding it, so no character of a stored
  // name (%, ?, #) can make the read open another file.
  std::shared_ptr<http::Request> request = http::Client::Main().Get(path);
  co_await request;
  if (!request->error().empty()) {
    Debug::LogError(request->error());
    if (failCall) failCall(nullptr);
    co_return;
  }
  const Bytes bytes = request->TakeBody();
  request.reset();
  if (succCall) succCall(&bytes);
}

void UILoader::RefreshSpineAnimation() {
  // Without the template the screen goes on with its static background.
  GameObject* instance = nullptr;
  try {
    std::shared_ptr<Template> prefab = Resources::Load(kAnimationTemplate);
    if (!prefab) {
      Debug::LogError(fmt::format("UILoader: no animated background: the object template {0} is missing", kAnimationTemplate));
      return;
    }
    instance = Instantiate(prefab);
  } catch (const TemplateError& e) {
    Debug::LogError(fmt::format("UILoader: no animated background: {0}", e.what()));
    return;
  }
  SpineAnimation = Ref<GameObject>(instance);
  if (!SpineAnimation) return;
  trace::Emit("background", {{"source", "animation"}, {"template", kAnimationTemplate}});
  if (auto* controller = instance->GetComponent<SpineAnimationController>()) controller->StartPlayInitAniamtion("idle2");
  instance->transform()->SetParent(transform(), true);
  instance->transform()->SetSiblingIndex(1);  // above the first child (the static background), below the rest
  if (auto* rect = dynamic_cast<RectTransform*>(instance->transform())) {
    rect->anchoredPosition({0, 0});
  } else {
    Debug::LogError(fmt::format("UILoader: {0} is not a user-interface object with a rectangle", kAnimationTemplate));
  }
  instance->transform()->localScale({1, 1, 1});
}

// [SECTION] Registry

HOTSHELL_REGISTER_TYPES(UILoaderTypes) {
  registry.Component<UILoader, Behaviour>("Hotshell.LoaderUI.UILoader", modules::kLauncher)
      .ReadOnly("isEnable", [](UILoader& l) { return l.isEnable; })
      .Field("root", &UILoader::root)
      .Field("messContext", &UILoader::messContext)
      .Field("progressText", &UILoader::progressText)
      .Field("m_Slider", &UILoader::m_Slider)
      .Field("ReConnectBtn", &UILoader::ReConnectBtn)
      .Field("DisconnectRoot", &UILoader::DisconnectRoot)
      .Field("DisconnectMask", &UILoader::DisconnectMask)
      .Field("BG", &UILoader::BG)
      .Field("DisconnectDes", &UILoader::DisconnectDes)
      .Field("DisconnectDesZHT", &UILoader::DisconnectDesZHT)
      .Field("ReConnectBtnText", &UILoader::ReConnectBtnText)
      .Field("DisconnectTitle", &UILoader::DisconnectTitle)
      .Field("AppMess", &UILoader::AppMess)
      .Field("logo", &UILoader::logo)
      .Field("SpineAnimation", &UILoader::SpineAnimation)
      .Field("lockTips", &UILoader::lockTips)
      .Property<float>("progressValue", &UILoader::progressValue, &UILoader::progressValue, false)
      .Static("Instance", &UILoader::Instance)
      .Method("SetActive", &UILoader::SetActive)
      .Method("RefreshProgress", &UILoader::RefreshProgress)
      .Method("SetSlider", &UILoader::SetSlider)
      .Method("SetHealActive", &UILoader::SetHealActive)
      .Method("SetLockTips", &UILoader::SetLockTips)
      .Property("reconnectClickAction", [](UILoader& l) { return l.reconnectClickAction; },
                [](UILoader& l, std::function<void()> f) { l.reconnectClickAction = std::move(f); }, false)
      .Method("Discconect", &UILoader::Discconect)
      .Method("SetBlackBG", +[](UILoader& l, Ref<Sprite> s) { l.SetBlackBG(s ? s->shared_from_this() : nullptr); })
      .Method("CheckBlackBG", &UILoader::CheckBlackBG)
      // Scripts get the bytes on success and no argument on failure.
      .Method("LoadPersistentDataPathWWW",
              +[](UILoader& l, std::string path, std::function<void(Bytes)> succCall, std::function<void()> failCall) {
                return l.LoadPersistentDataPathWWW(
                    std::move(path), [succCall](const Bytes* bytes) { if (succCall) succCall(bytes ? *bytes : Bytes{}); },
                    [failCall](const Bytes*) { if (failCall) failCall(); });
              });
}

}  // namespace hotshell
