// Reads of files already on the device: the package data folder (maybe inside the app package,
// so always through the HTTP client) and the cache in the writable data folder.
#include "engine/application.h"
#include "engine/log.h"
#include "features/launcher/load_dll.h"
#include "services/http.h"
#include "services/json.h"

namespace hotshell {

void LoadDll::ReadBytesFromStreamingAssets(const std::string& file, BytesCallback succCall, BytesCallback failCall) {
  const std::string folder = Application::packageDataPath() + "/" + Application::platformFolder() + "/";
  Debug::Log("ReadBytesFromStreamingAssets：" + folder);
  StartCoroutine(LoadStreamingAssetsPathWWW(folder + file, std::move(succCall), std::move(failCall)));
}

// The end of both byte reads: the gzip layer removed when the configuration says so, then
// exactly one callback.
void LoadDll::HandOn(Bytes bytes, const std::string& path, const BytesCallback& succCall,
                     const BytesCallback& failCall) {
  if (hotUpdateData.isCompress && !Inflate(bytes, path)) {
    if (failCall) failCall(nullptr);
    return;
  }
  if (succCall) succCall(&bytes);
}

Routine LoadDll::LoadStreamingAssetsPathWWW(std::string path, BytesCallback succCall, BytesCallback failCall) {
  Debug::Log("LoadStreamingAssetsPathWWW：" + path);
  auto request = http::Client::Main().Get(path);
  co_await request;
  const http::Result result = request->result();
  if (result == http::Result::ConnectionError || result == http::Result::ProtocolError) {
    Debug::LogError(request->error());
    if (failCall) failCall(nullptr);
    co_return;
  }
  // A data-processing error still hands on whatever body arrived.
  HandOn(request->TakeBody(), path, succCall, failCall);
}

Routine LoadDll::LoadPersistentDataPathWWW(std::string path, BytesCallback succCall, BytesCallback failCall) {
  Debug::Log(path);
  // A file:// URL of the path: the client builds it with every special character encoded, so a
  // '%' or '#' in a cached name can neither break the read nor climb out of the folder.
  auto request = http::Client::Main().Get(path);
  co_await request;
  if (!request->error().empty()) {
    Debug::LogError(request->error());
    if (failCall) failCall(nullptr);
    co_return;
  }
  HandOn(request->TakeBody(), path, succCall, failCall);
}

Routine LoadDll::LoadStreamingAssetsPathMD5Android(std::string path, Callback succCallBack, Callback failCallBack) {
  Debug::Log("LoadStreamingAssetsPathMD5Android：" + path);
  auto request = http::Client::Main().Get(path);
  co_await request;
  const http::Result result = request->result();
  if (result == http::Result::ConnectionError || result == http::Result::ProtocolError) {
    Debug::LogError(request->error());
    if (failCallBack) failCallBack();
    co_return;
  }
  try {
    md5 = json::ParseStringMap(request->text());
    request.reset();
    if (succCallBack) succCallBack();
  } catch (const std::exception& e) {
    // The success callback may have run partly (the stages it started) before this.
    Debug::LogError(DescribeException(e));
    request.reset();
    if (failCallBack) failCallBack();
  }
}

}  // namespace hotshell
