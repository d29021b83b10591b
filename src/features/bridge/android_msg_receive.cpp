// [SECTION] Instance and lifecycle
// [SECTION] Messages
// [SECTION] Registry
#include "features/bridge/android_msg_receive.h"

#include <fmt/format.h>

#include <charconv>
#include <stdexcept>
#include <string_view>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/modules.h"
#include "engine/registry.h"
#include "engine/resources.h"
#include "features/bridge/android_mgr.h"
#include "features/bridge/merge_code.h"
#include "features/bridge/single_instance.h"

namespace hotshell {

// Turns the strings the host sends into (code, payload) pairs for the game code. A general message
// is logged, parsed, cached and then passed to the subscriber, and an exception on that path ends
// as an error log entry. The identifier answer takes a separate route: it is neither parsed nor
// cached, and goes first to the callback waiting in AndroidMgr, then to the same subscriber. The
// registry block at the end exposes these entry points by name.
Ref<AndroidMsgReceive> AndroidMsgReceive::ms_instance;

// [SECTION] Instance and lifecycle

AndroidMsgReceive* AndroidMsgReceive::Instance() { return bridge::FindInstance(ms_instance); }

// The old object is destroyed before the template is loaded, so when this throws no cached
// instance is left and the next Instance() searches the scenes.
AndroidMsgReceive* AndroidMsgReceive::CreateInstance() {
  return bridge::ReplaceInstance(ms_instance, "AndroidMsgReceive");
}

void AndroidMsgReceive::Awake() {
  SurviveSceneChanges(gameObject());
  CleanCache();
}

void AndroidMsgReceive::OnApplicationQuit() {
  // Runs first because it writes a member of this object, which the next line may destroy; after
  // that only the static reference is touched.
  CleanCache();
  if (ms_instance) DestroyImmediate(ms_instance.get());
  ms_instance.reset();
}

void AndroidMsgReceive::CleanCache() { cache = std::make_shared<Cache>(); }

// [SECTION] Messages

namespace {

// The range '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A 32-bit signed decimal: blanks before and after and one leading sign allowed, nothing else.
int32_t ParseCode(std::string_view text) {
  std::string_view digits = text;
  while (!digits.empty() && IsBlank(digits.front())) digits.remove_prefix(1);
  while (!digits.empty() && IsBlank(digits.back())) digits.remove_suffix(1);
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  const auto bad = [&] { return std::invalid_argument(fmt::format("'{0}' is not a message code", text)); };
  // The empty case must be caught here: from_chars on no digits stops at the end of the text, so
  // "" or "-" would pass the next check and come out as 0.
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') throw bad();
  uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // On overflow from_chars still moves past all the digits, so an overlong number gets through
  // here and is reported as out of range below, while "12x" is rejected as malformed.
  if (end != digits.data() + digits.size()) throw bad();
  const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
  if (ec == std::errc::result_out_of_range || magnitude > limit)
    throw std::out_of_range(fmt::format("message code '{0}' is out of range", text));
  // Negated in 64 bits, since the magnitude 2147483648 of the lowest code has no positive int32_t
  // form.
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
}

}  // namespace

void AndroidMsgReceive::onMsgReceive(const std::string& data) {
  Debug::Log("Android2Unity: " + data);
  if (data.empty()) return;
  try {
    // Only the first two pieces matter: a payload is cut at its own first '|'.
    const size_t bar = data.find('|');
    // Without a '|' this is the whole string, so "abc" is reported as a bad code and "12" as
    // lacking its '|'.
    const std::string_view head = std::string_view(data).substr(0, bar);
    const int32_t code = ParseCode(head);
    if (bar == std::string::npos) throw std::invalid_argument("message '" + data + "' has no '|' before its payload");
    const size_t next = data.find('|', bar + 1);
    // For "1001|ok|x", bar is 4 and next is 7, so 2 characters are taken: "ok". "1001|" gives an
    // empty payload, which is still delivered.
    std::string payload = data.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
    // Cached before the call, so the message is kept even if the subscriber throws.
    cache->emplace_back(code, payload);
    if (result) result(code, payload);
  } catch (const std::exception& e) {
    Debug::LogError(e.what());
  } catch (...) {
    Debug::LogError("onMsgReceive: unknown error in the message '" + data + "'");
  }
}

void AndroidMsgReceive::GetUUID(const std::string& data) {
  Debug::Log("Android2Unity GetUUID: " + data);
  if (AndroidMgr* mgr = AndroidMgr::Instance(); mgr && mgr->uuidResult) {
    // Taken out before the call, so it fires once even if it throws, and a request it makes
    // itself is kept for the next answer.
    auto callback = std::exchange(mgr->uuidResult, nullptr);
    callback(data);
  }
  // Sent whether or not a callback was waiting, with the whole string as payload under code 9001.
  if (result) result(static_cast<int32_t>(MergeCode::deviceIMEI), data);
}

// [SECTION] Registry

HOTSHELL_REGISTER_TYPES(AndroidMsgReceiveTypes) {
  registry.Component<AndroidMsgReceive, Behaviour>("Hotshell.Bridge.AndroidMsgReceive", modules::kHostBridge)
      .Static("Instance", &AndroidMsgReceive::Instance)
      .Static("CreateInstance", &AndroidMsgReceive::CreateInstance)
      .Property("result", [](AndroidMsgReceive& r) { return r.result; },
                [](AndroidMsgReceive& r, std::function<void(int32_t, const std::string&)> f) { r.result = std::move(f); }, false)
      // Scripts read the cache as the messages were received, "<code>|<payload>", oldest first.
      .ReadOnly("cache", [](AndroidMsgReceive& r) {
        std::vector<std::string> out;
        out.reserve(r.cache->size());
        // Rebuilt from the parsed pair, so "+7|a|b" reads back as "7|a".
        for (const auto& [code, payload] : *r.cache) out.push_back(std::to_string(code) + "|" + payload);
        return out;
      })
      .Method("onMsgReceive", &AndroidMsgReceive::onMsgReceive)
      .Method("GetUUID", &AndroidMsgReceive::GetUUID)
      .Method("CleanCache", &AndroidMsgReceive::CleanCache)
      .Message("onMsgReceive", &AndroidMsgReceive::onMsgReceive)
      .Message("GetUUID", &AndroidMsgReceive::GetUUID);
}

}  // namespace hotshell
