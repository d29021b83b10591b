// Remote fetching: the launcher's two fetch routines and the one-call download.
#include "engine/log.h"
#include "features/launcher/load_dll.h"
#include "services/fs.h"
#include "services/http.h"
#include "services/trace.h"

namespace hotshell {

Routine LoadDll::HttpsGetRequest(std::string flieName, std::string url, FileCallback succCall,
                                 BytesCallback failCall, bool useCompress) {
  auto request = http::Client::Main().Get(url);
  co_await request;
  if (request->result() != http::Result::Success) {
    Debug::LogError("connectError " + request->error() + url);
    if (failCall) failCall(nullptr);
    co_return;
  }
  Debug::Log("connectSuccess " + request->error() + url);
  Bytes bytes = request->TakeBody();
  request.reset();  // the body is ours now; release the transfer before the callbacks run

  // The cache copy: only a name that stays inside the writable data folder, written atomically so
  // an interrupted write never leaves part of an image behind.
  const std::optional<std::string> path = CachePath(flieName);
  if (!path) {
    Debug::LogError("HttpsGetRequest: file name \"" + flieName + "\" leaves the writable data folder; " + url);
    if (failCall) failCall(nullptr);
    co_return;
  }
  try {
    fs::WriteAtomic(*path, bytes);  // replaces an existing file as a whole, never appends
    trace::Emit("cache_write", {{"path", *path}, {"bytes", static_cast<int64_t>(bytes.size())}});
  } catch (const std::exception& e) {
    Debug::LogError("HttpsGetRequest: cannot write the cache file: " + std::string(e.what()));
    if (failCall) failCall(nullptr);
    co_return;
  }
  if (useCompress && hotUpdateData.isCompress && !Inflate(bytes, url)) {
    if (failCall) failCall(nullptr);
    co_return;
  }
  if (succCall) succCall(flieName, &bytes);
}

Routine LoadDll::HttpsGetRequestString(std::string url, TextCallback succCall, TextCallback failCall) {
  auto request = http::Client::Main().Get(url);
  co_await request;
  if (request->result() == http::Result::Success) {
    const std::string text = request->text();
    request.reset();
    if (succCall) succCall(text);
    co_return;
  }
  const std::string failure = "connectError " + request->error() + url;
  request.reset();
  if (failCall) failCall(failure);
}

void LoadDll::ReadDllFromWeb(std::string file, std::string url, FileCallback succCall, BytesCallback failCall,
                             bool useCompress) {
  StartCoroutine(HttpsGetRequest(std::move(file), std::move(url), std::move(succCall), std::move(failCall),
                                 useCompress));
}

}  // namespace hotshell
