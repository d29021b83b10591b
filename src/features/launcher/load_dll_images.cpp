// The background and logo stages: they dress the loading screen and always run the next stage.
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/texture.h"
#include "features/launcher/load_dll.h"
#include "features/loader_ui/ui_loader.h"
#include "features/settings_keys.h"
#include "services/http.h"
#include "services/settings.h"
#include "services/trace.h"

namespace hotshell {

void LoadDll::LoadBg(Callback callback) {
  EnterStage(3, "LoadBg");
  UILoader* ui = UILoader::Instance();
  if (ui) {
    ui->SetSlider(hotUpdateData.hideSlider == 0);
    ui->SetLockTips(hotUpdateData.lockLoaderTips);
    ui->SetHealActive(hotUpdateData.hideHealTips == 0);
  }
  const std::string stored = Settings::Main().GetString(settings_keys::kBackgroundPath);
  const std::string& bgPath = hotUpdateData.bgPath;
  if (stored.empty() && bgPath.empty()) {
    callback();
    return;
  }
  if (stored == bgPath) {
    // Already cached: shown again, not downloaded again.
    if (UILoader* loader = UILoader::Instance()) loader->CheckBlackBG(nullptr);
    callback();
    return;
  }
  if (bgPath.empty()) {
    // A background was cached, the configuration names none any more: forget it.
    Settings::Main().SetString(settings_keys::kBackgroundPath, bgPath);
    if (UILoader* loader = UILoader::Instance()) loader->CheckBlackBG(nullptr);
    callback();
    return;
  }
  const std::string url = BaseUrl() + "StreamingAssets/" + bgPath;
  Debug::Log("加载BG Path:" + url);
  StartCoroutine(FetchFile(
      bgPath, url,
      [this, callback](const std::string& fileName, const Bytes* bytes) {
        // Any 200 body (an error page, a cut-off file) would otherwise be remembered as the
        // background and never fetched again: only bytes that decode as an image count.
        Texture2D probe(0, 0);
        if (!bytes || !probe.LoadImage(*bytes)) {
          Debug::LogError("LoadBg: " + fileName + " is not an image (" + probe.lastError() + ")");
          DeleteCachedCopy(fileName);
          callback();
          return;
        }
        Settings::Main().SetString(settings_keys::kBackgroundPath, hotUpdateData.bgPath);
        if (UILoader* loader = UILoader::Instance()) loader->CheckBlackBG(nullptr);
        callback();
      },
      [callback](const Bytes*) { callback(); }, false, SmallRequestDeadlineMs()));
}

void LoadDll::LoadLogo(Callback callback) {
  EnterStage(4, "LoadLogo");
  if (!hotUpdateData.logo) {
    callback();
    return;
  }
  // A fallback takes the logo kept with the release, like its other files.
  const std::string base = _fallingBack ? BaseUrl() : hotUpdateData.cdn;
  StartCoroutine(LoadFromLogoWeb(base + "StreamingAssets/game_logo.png", std::move(callback)));
}

Routine LoadDll::LoadFromLogoWeb(std::string url, Callback callback) {
  auto request = http::Client::Main().Get(url, SmallRequestDeadlineMs());
  co_await request;
  // A signed release names the logo by its path below the CDN folder, wherever it is served.
  if (request->result() != http::Result::ConnectionError && Signed() &&
      !AcceptReleaseFile("StreamingAssets/game_logo.png", request->body(), ""))
    co_return;  // restarted
  if (request->result() != http::Result::ConnectionError) {
    // Whatever answered is decoded; a body that is no image (an error page, say) leaves no logo.
    // The logo stage writes no log line, so decode without the decoder's own error line.
    auto texture = std::make_shared<Texture2D>(2, 2);
    if (!texture->LoadImage(request->body())) {
      request->FailDecoding(texture->lastError());
      texture.reset();
    }
    if (texture) {
      logoSprite = Sprite::Create(texture, Rect{0, 0, static_cast<float>(texture->width()),
                                                static_cast<float>(texture->height())},
                                  Vector2{0, 0}, 1.0f);
      UILoader* ui = UILoader::Instance();
      if (ui && ui->logo) {
        ui->logo->gameObject()->SetActive(true);
        ui->logo->sprite(logoSprite);
      }
    }
  }
  request.reset();
  if (callback) callback();
}

}  // namespace hotshell
