// The background and logo stages: they dress the loading screen and always run the next stage.
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/texture.h"
#include "features/launcher/load_dll.h"
#include "features/launcher/release_document.h"
#include "features/loader_ui/ui_loader.h"
#include "features/settings_keys.h"
#include "services/fs.h"
#include "features/stored_settings.h"
#include "services/http.h"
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
  std::string stored = stored_settings::Read(settings_keys::kBackgroundPath);
  const std::string& bgPath = hotUpdateData.bgPath;
  const std::string url = BaseUrl() + "StreamingAssets/" + bgPath;
  if (Signed() && !bgPath.empty() && stored == bgPath && !CachedBackgroundSigned(url)) stored.clear();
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
    stored_settings::Write(settings_keys::kBackgroundPath, bgPath);
    if (UILoader* loader = UILoader::Instance()) loader->CheckBlackBG(nullptr);
    callback();
    return;
  }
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
        stored_settings::Write(settings_keys::kBackgroundPath, hotUpdateData.bgPath);
        if (const auto* named = SignedEntry(CDN() + "StreamingAssets/" + fileName))
          stored_settings::Write(settings_keys::kBackgroundDigest, named->sha256);
        if (UILoader* loader = UILoader::Instance()) loader->CheckBlackBG(nullptr);
        callback();
      },
      [callback](const Bytes*) { callback(); }, false, SmallRequestDeadlineMs(), _prefetch.Take(url)));
}

bool LoadDll::CachedBackgroundSigned(const std::string& url) {
  // The cached copy is shown at every start: under a key it must be the file this release names,
  // and its digest is kept so that the next start can tell before any document is fetched.
  const ReleaseDocument::Entry* named = SignedEntry(url);
  const std::optional<std::string> path = CachePath(hotUpdateData.bgPath);
  std::string reason = "the release does not name it";
  if (named && path) {
    try {
      reason = _release->Check(ReleasePath(url), fs::ReadAll(*path));
    } catch (const std::exception& e) {
      reason = e.what();
    }
  }
  if (reason.empty()) {
    stored_settings::Write(settings_keys::kBackgroundDigest, named->sha256);
    return true;
  }
  Debug::LogError("ReleaseCheck refused the cached background " + hotUpdateData.bgPath + ": " + reason +
                  "; downloading it again");
  trace::Emit("release_refused", {{"file", hotUpdateData.bgPath}, {"reason", reason}});
  DeleteCachedCopy(hotUpdateData.bgPath);
  stored_settings::Write(settings_keys::kBackgroundDigest, "");  // none: an empty digest matches no file
  return false;
}

void LoadDll::LoadLogo(Callback callback) {
  EnterStage(4, "LoadLogo");
  if (!hotUpdateData.logo) {
    callback();
    return;
  }
  // A fallback takes the logo kept with the release, like its other files.
  const std::string base = _fallingBack ? BaseUrl() : hotUpdateData.cdn;
  StartCoroutine(LoadFromLogoWeb(base + kLogoPath, std::move(callback)));
}

Routine LoadDll::LoadFromLogoWeb(std::string url, Callback callback) {
  // A signed release names the logo by its path below the CDN folder, wherever it is served. Its
  // download started with the manifest, as a rule.
  std::shared_ptr<http::Request> request = _prefetch.Take(url);
  if (!request) request = GetReleaseFile(url, SmallRequestDeadlineMs(), {}, kLogoPath);
  co_await Soon{request, GoesOnInFrame()};
  if (request->result() != http::Result::ConnectionError && Signed() && !AcceptReleaseFile(kLogoPath, request->body(), ""))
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
