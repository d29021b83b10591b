// The registry's names of MergeCode's values, in declaration order.
#include "features/bridge/merge_code.h"

#include "engine/registry.h"

namespace hotshell {

// Builds one EnumInfo, a list of pairs of text name and 64-bit number, and moves it into the
// registry in a single call. The strings are typed by hand beside the enumerators, so the compiler
// checks only the enumerator half of each row. A member added to MergeCode compiles without a row
// here and is then absent from the registry's list.
HOTSHELL_REGISTER_TYPES(MergeCodeType) {
  EnumInfo e;
  e.fullName = "Hotshell.Bridge.MergeCode";
  // Captures e by reference, so each call appends to the same list. The cast widens the 32-bit
  // code: the first call stores the pair ("CODE_INIT_FAIL", 404101).
  const auto add = [&e](const char* name, MergeCode code) { e.values.emplace_back(name, static_cast<int64_t>(code)); };
  add("CODE_INIT_FAIL", MergeCode::CODE_INIT_FAIL);
  // The rows are not sorted by number: 4041011 stands here between 404101 and 404102, so a lookup
  // must not assume ascending values.
  add("CODE_NET_WORK_ERROR", MergeCode::CODE_NET_WORK_ERROR);
  add("CODE_REGISTER_FAIL", MergeCode::CODE_REGISTER_FAIL);
  add("CODE_LOGIN_FAIL", MergeCode::CODE_LOGIN_FAIL);
  add("CODE_NO_LOGIN", MergeCode::CODE_NO_LOGIN);
  add("CODE_LOGIN_CANCEL", MergeCode::CODE_LOGIN_CANCEL);
  add("CODE_HAS_LOGIN", MergeCode::CODE_HAS_LOGIN);
  add("CODE_PAY_FAIL", MergeCode::CODE_PAY_FAIL);
  add("CODE_PAY_CANCEL", MergeCode::CODE_PAY_CANCEL);
  add("CODE_VERIFY_FAIL", MergeCode::CODE_VERIFY_FAIL);
  add("CODE_LOGOUT_FAIL", MergeCode::CODE_LOGOUT_FAIL);
  add("CODE_REAL_NAME_FAIL", MergeCode::CODE_REAL_NAME_FAIL);
  add("CODE_SUBMIT_FAIL", MergeCode::CODE_SUBMIT_FAIL);
  add("CODE_SWITCH_ACCOUNT_FAIL", MergeCode::CODE_SWITCH_ACCOUNT_FAIL);
  add("CODE_REWARD_VIDEO_FAIL", MergeCode::CODE_REWARD_VIDEO_FAIL);
  add("CODE_SHARE_FAIL", MergeCode::CODE_SHARE_FAIL);
  add("CODE_OTHER_ERROR", MergeCode::CODE_OTHER_ERROR);
  add("onInitResult", MergeCode::onInitResult);
  add("onLoginResult", MergeCode::onLoginResult);
  add("onLogout", MergeCode::onLogout);
  add("onPayResult", MergeCode::onPayResult);
  add("onSubmitRoleInfoResult", MergeCode::onSubmitRoleInfoResult);
  add("onExitResult", MergeCode::onExitResult);
  add("onBindResult", MergeCode::onBindResult);
  add("onRewarded", MergeCode::onRewarded);
  add("onClose", MergeCode::onClose);
  add("onError", MergeCode::onError);
  add("initSuccess", MergeCode::initSuccess);
  add("initFailed", MergeCode::initFailed);
  add("loadSuccess", MergeCode::loadSuccess);
  add("loadFailed", MergeCode::loadFailed);
  add("onVideoStart", MergeCode::onVideoStart);
  add("onVideoCompleted", MergeCode::onVideoCompleted);
  add("onVideoClosed", MergeCode::onVideoClosed);
  add("onAdClick", MergeCode::onAdClick);
  add("onRewardVerify", MergeCode::onRewardVerify);
  add("osMsg", MergeCode::osMsg);
  add("fbSuccess", MergeCode::fbSuccess);
  add("fbCancel", MergeCode::fbCancel);
  add("fbError", MergeCode::fbError);
  add("exitonSuccess", MergeCode::exitonSuccess);
  add("exitonCancel", MergeCode::exitonCancel);
  add("deviceIMEI", MergeCode::deviceIMEI);
  // Must stay last: e is moved from here, and add still refers to it.
  registry.AddEnum(std::move(e));
}

}  // namespace hotshell
