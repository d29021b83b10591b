// [SECTION] Instance and lifecycle
// [SECTION] Commands
// [SECTION] Registry
#include "features/bridge/android_mgr.h"

#include <fmt/format.h>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/modules.h"
#include "engine/registry.h"
#include "engine/resources.h"
#include "features/bridge/merge_code.h"
#include "features/bridge/single_instance.h"

namespace hotshell {

// Turns game requests into calls on the host activity and holds the two host handles these calls
// need. Start obtains the player class and from it the activity, and OnDestroy releases both. Most
// commands are thin wrappers that hand a fixed code and a payload to Send, while the clipboard and
// identifier requests call the host directly. An identifier request also parks a callback in
// uuidResult, which AndroidMsgReceive takes out when the answer comes. The static reference caches
// the one bridge that Instance and CreateInstance work with.
Ref<AndroidMgr> AndroidMgr::ms_instance;

// [SECTION] Instance and lifecycle

AndroidMgr* AndroidMgr::Instance() { return bridge::FindInstance(ms_instance); }

AndroidMgr* AndroidMgr::CreateInstance() { return bridge::ReplaceInstance(ms_instance, "AndroidMgr"); }

void AndroidMgr::Awake() { SurviveSceneChanges(gameObject()); }

void AndroidMgr::Start() { ObtainActivity(); }

void AndroidMgr::OnDestroy() { ReleaseHandles(); }

void AndroidMgr::OnApplicationQuit() {
  // The cached bridge may be this very component, so after this call only the static reference is
  // touched and no member is read.
  if (ms_instance) DestroyImmediate(ms_instance.get());
  ms_instance.reset();
}

// Runs once, before the first update. Without a host the first step fails: that is logged and
// the bridge carries on with no activity, dropping every command.
void AndroidMgr::ObtainActivity() {
  // The order matters: the activity is read from the class handle, so jc has to be renewed before
  // jo. Old handles are disposed before they are replaced. If the activity lookup fails, jc stays
  // held until OnDestroy while jo remains empty.
  try {
    jc.Dispose();
    jc = host::Class(host::kPlayerClass);
    jo.Dispose();
    jo = jc.GetStaticObject(host::kCurrentActivityField);
  } catch (const std::exception& e) {
    Debug::LogError(e.what());
  }
}

void AndroidMgr::ReleaseHandles() {
  // A failing release is logged, so a standard exception does not escape from OnDestroy.
  try {
    jc.Dispose();
    jo.Dispose();
  } catch (const std::exception& e) {
    Debug::LogError(e.what());
  }
}

// [SECTION] Commands

void AndroidMgr::Send(int code, const std::string& json) {
  // Tested before logging, so a logged command is one that was really handed to the host call.
  if (!jo) return;
  Debug::Log(fmt::format("Unity2Android: {0} 内容: {1}", code, json));
  jo.Call("GetUnityMsg", {code, json});
}

// The codes are a contract with the host and must match what it expects. Commands without
// arguments still send a payload, either a fixed word or an empty string: LogoutSdk ends up as
// GetUnityMsg(1002, "callLogoutSdk").
void AndroidMgr::LoginSdk() { Send(1001, "callLoginSdk"); }
void AndroidMgr::LogoutSdk() { Send(1002, "callLogoutSdk"); }
void AndroidMgr::SubmitInfoSdk(const std::string& json) { Send(1003, json); }
void AndroidMgr::PaySdk(const std::string& json) { Send(1004, json); }
void AndroidMgr::ShowRewardVideo(const std::string& json) { Send(1005, json); }
void AndroidMgr::GetOSMsg() { Send(1006, "callosmsg"); }
void AndroidMgr::switchAccount() { Send(1007, ""); }
void AndroidMgr::enterGameMain() { Send(1008, ""); }
// The link goes out as the bare payload, not wrapped in JSON, and the same holds for shareImg.
void AndroidMgr::shareLink(const std::string& url) { Send(1009, url); }
void AndroidMgr::shareImg(const std::string& url) { Send(1010, url); }
void AndroidMgr::platformEventReport(const std::string& json) { Send(1011, json); }
void AndroidMgr::accountDelete() { Send(1012, ""); }
void AndroidMgr::openAccountManage() { Send(1013, ""); }
void AndroidMgr::openFacebookService() { Send(1014, ""); }
void AndroidMgr::bindAccount() { Send(1015, ""); }
void AndroidMgr::platformEventSetSuperPropertiesToTD(const std::string& json) { Send(1016, json); }
void AndroidMgr::platformEventUserSetToTD(const std::string& json) { Send(1017, json); }
void AndroidMgr::LoadRewardVideo(const std::string& json) { Send(1018, json); }
void AndroidMgr::showAIHelper() { Send(1019, ""); }
void AndroidMgr::StoreReview() { Send(1020, ""); }
void AndroidMgr::UserInvite(const std::string& extraInfo) { Send(1021, extraInfo); }

void AndroidMgr::CopyTextToClipboard(const std::string& str) {
  // This does not go through Send, so it needs its own check for the activity.
  if (!jo) return;
  Debug::Log("复制粘贴板  内容: " + str);
  jo.Call("CopyTextToClipboard", {str});
}

void AndroidMgr::GetUUID(const std::string& str, std::function<void(const std::string&)> res) {
  // Without an activity the new callback is discarded uncalled, and one that was already waiting
  // stays in place.
  if (!jo) return;
  // Stored before the host is called, so an answer that arrives during the call already finds it.
  // If the call throws, the callback stays stored.
  uuidResult = std::move(res);
  // The same code comes back as the first argument of the result handler when
  // AndroidMsgReceive::GetUUID reports the answer.
  jo.Call("GetUUID", {static_cast<int32_t>(MergeCode::deviceIMEI), str});
}

// [SECTION] Registry

HOTSHELL_REGISTER_TYPES(AndroidMgrTypes) {
  // Scripts reach the bridge by these strings, so renaming a C++ method must leave its string
  // alone. Writing the uuidResult property replaces the waiting callback, just as GetUUID does.
  registry.Component<AndroidMgr, Behaviour>("Hotshell.Bridge.AndroidMgr", modules::kHostBridge)
      .Static("Instance", &AndroidMgr::Instance)
      .Static("CreateInstance", &AndroidMgr::CreateInstance)
      .Method("Send", &AndroidMgr::Send)
      .Method("LoginSdk", &AndroidMgr::LoginSdk)
      .Method("LogoutSdk", &AndroidMgr::LogoutSdk)
      .Method("SubmitInfoSdk", &AndroidMgr::SubmitInfoSdk)
      .Method("PaySdk", &AndroidMgr::PaySdk)
      .Method("ShowRewardVideo", &AndroidMgr::ShowRewardVideo)
      .Method("GetOSMsg", &AndroidMgr::GetOSMsg)
      .Method("switchAccount", &AndroidMgr::switchAccount)
      .Method("enterGameMain", &AndroidMgr::enterGameMain)
      .Method("shareLink", &AndroidMgr::shareLink)
      .Method("shareImg", &AndroidMgr::shareImg)
      .Method("platformEventReport", &AndroidMgr::platformEventReport)
      .Method("accountDelete", &AndroidMgr::accountDelete)
      .Method("openAccountManage", &AndroidMgr::openAccountManage)
      .Method("openFacebookService", &AndroidMgr::openFacebookService)
      .Method("bindAccount", &AndroidMgr::bindAccount)
      .Method("platformEventSetSuperPropertiesToTD", &AndroidMgr::platformEventSetSuperPropertiesToTD)
      .Method("platformEventUserSetToTD", &AndroidMgr::platformEventUserSetToTD)
      .Method("LoadRewardVideo", &AndroidMgr::LoadRewardVideo)
      .Method("showAIHelper", &AndroidMgr::showAIHelper)
      .Method("StoreReview", &AndroidMgr::StoreReview)
      .Method("UserInvite", &AndroidMgr::UserInvite)
      .Method("CopyTextToClipboard", &AndroidMgr::CopyTextToClipboard)
      .Method("GetUUID", &AndroidMgr::GetUUID)
      .Property("uuidResult", [](AndroidMgr& m) { return m.uuidResult; },
                [](AndroidMgr& m, std::function<void(const std::string&)> f) { m.uuidResult = std::move(f); }, false);
}

}  // namespace hotshell
