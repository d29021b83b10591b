#include "engine/log.h"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#if defined(__ANDROID__)
#include <android/log.h>
#endif

#include "services/clock.h"
#include "services/json.h"
#include "services/json/lines_writer.h"

namespace hotshell {
namespace {

struct Subscriber {
  int id;
  Debug::Handler handler;
};

// The sinks are buffered: a message costs an append, and the frame's end (Debug::Flush), an
// error-level entry, a full buffer or the exit writes what is pending. A crash therefore loses at
// most the info lines of its own frame, never an error.
constexpr size_t kStderrBufferBytes = size_t{64} << 10;

// An exception the collapsing echo has shown: its first line, for the count's line, and how
// many more times it came.
struct Repeat {
  size_t key;
  std::string firstLine;
  int64_t more = 0;
};
constexpr size_t kRepeatsKept = 64;  // distinct exceptions counted; any beyond are echoed as usual

struct LogState {
  std::vector<Subscriber> subscribers;
  int nextId = 1;
  bool echo = true;
  int echoSeverity = 0;  // Severity of the mildest entry echoed
  json::LinesWriter jsonl;
  std::string pendingStderr;
  std::string line;
  int depth = 0;
  int64_t subscriberNs = 0;
  bool collapse = false;
  std::vector<Repeat> repeats;

  LogState() { jsonl.flushEachLine(false); }
  ~LogState() { FlushSinks(); }

  void FlushSinks() {
    if (!pendingStderr.empty()) {
      std::fwrite(pendingStderr.data(), 1, pendingStderr.size(), stderr);
      pendingStderr.clear();
    }
    jsonl.Flush();
  }
};

LogState& state() {
  static LogState s;
  return s;
}

int Severity(LogType type) { return type == LogType::Log ? 0 : type == LogType::Warning ? 1 : 2; }

#if defined(__ANDROID__)
// A phone's stderr goes nowhere: the echo sink writes each entry to logcat at the entry's level,
// unbuffered, since logcat keeps entries of its own.
void WriteLogcat(LogType type, std::string_view condition, std::string_view stack) {
  int priority = ANDROID_LOG_ERROR;
  if (type == LogType::Log) priority = ANDROID_LOG_INFO;
  if (type == LogType::Warning) priority = ANDROID_LOG_WARN;
  std::string text(condition);
  if (!stack.empty() && type != LogType::Log) text.append("\n").append(stack);
  __android_log_write(priority, "hotshell", text.c_str());
}
#endif

// True when the collapsing echo has shown this exception before: it is counted, not echoed.
bool CountedRepeat(LogState& s, LogType type, std::string_view condition, std::string_view stack) {
  if (!s.collapse || type != LogType::Exception) return false;
  const size_t key = std::hash<std::string_view>{}(condition) ^ (std::hash<std::string_view>{}(stack) * 31);
  for (Repeat& r : s.repeats)
    if (r.key == key) return ++r.more, true;
  if (s.repeats.size() < kRepeatsKept)
    s.repeats.push_back({key, std::string(condition.substr(0, std::min<size_t>(condition.find('\n'), 200)))});
  return false;
}

void WriteSinks(LogType type, std::string_view condition, std::string_view stack) {
  LogState& s = state();
  const bool echo = s.echo && Severity(type) >= s.echoSeverity && !CountedRepeat(s, type, condition, stack);
#if defined(__ANDROID__)
  if (echo) WriteLogcat(type, condition, stack);
#else
  if (echo) {
    std::string& out = s.pendingStderr;
    if (type != LogType::Log) out.append("[").append(LogLevelName(type)).append("] ");
    out.append(condition).push_back('\n');
    if (!stack.empty() && type != LogType::Log) {
      out.append(stack);
      if (stack.back() != '\n') out.push_back('\n');
    }
  }
#endif
  if (s.jsonl.isOpen()) {
    // Real seconds since start-up, as the trace's `t`: a test's virtual clock does not move it.
    std::string& line = s.line;  // reused: a message allocates nothing for its line
    line.assign("{\"t\":").append(json::Seconds(clock::SecondsSinceStartup())).append(",\"level\":\"");
    line.append(LogLevelName(type)).append("\",\"message\":").append(json::Quote(condition));
    line.append(",\"stack\":").append(json::Quote(stack)).push_back('}');
    s.jsonl.Append(line);
  }
  if (type != LogType::Log || s.pendingStderr.size() >= kStderrBufferBytes) s.FlushSinks();
}

}  // namespace

const char* LogLevelName(LogType type) {
  switch (type) {
    case LogType::Error: return "error";
    case LogType::Assert: return "assert";
    case LogType::Warning: return "warning";
    case LogType::Log: return "info";
    case LogType::Exception: return "exception";
  }
  return "info";
}

std::string DescribeException(const std::exception& error) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status),
                                              std::free);
  std::string out = status == 0 && name ? name.get() : typeid(error).name();
  out += ": ";
  out += error.what();
  return out;
}

namespace {
// A message is one line a person reads: past this it is cut, saying by how much, so a script
// logging megabytes a call cannot make every sink and the debugger's store hold them.
constexpr size_t kMessageBytes = size_t{64} << 10;

// The first `bytes` of text, backed off to the start of a UTF-8 sequence.
size_t CutPoint(std::string_view text, size_t bytes) {
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return bytes;
}
}  // namespace

void Debug::Write(LogType type, std::string_view condition, std::string_view stackTrace) {
  std::string cut;
  if (condition.size() > kMessageBytes) {
    const size_t keep = CutPoint(condition, kMessageBytes);
    cut.assign(condition.substr(0, keep)).append("\u2026(").append(std::to_string(condition.size() - keep)).append(" bytes cut)");
    condition = cut;
  }
  LogState& s = state();
  WriteSinks(type, condition, stackTrace);
  // A handler that logs is dispatched again, but a loop of handlers logging each other stops here.
  if (s.depth >= 8 || s.subscribers.empty()) return;
  const auto start = std::chrono::steady_clock::now();
  ++s.depth;
  const std::string cond(condition), stack(stackTrace);
  // Handlers may subscribe or unsubscribe while we dispatch: walk by id over a snapshot.
  std::vector<int> ids;
  ids.reserve(s.subscribers.size());
  for (const auto& sub : s.subscribers) ids.push_back(sub.id);
  for (int id : ids) {
    Handler handler;
    for (const auto& sub : s.subscribers)
      if (sub.id == id) handler = sub.handler;
    if (!handler) continue;  // unsubscribed meanwhile
    try {
      handler(cond, stack, type);
    } catch (const std::exception& e) {
      WriteSinks(LogType::Exception, DescribeException(e), "in a log stream handler");
    }
  }
  --s.depth;
  if (s.depth == 0)
    s.subscriberNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

void Debug::Log(std::string_view m) { Write(LogType::Log, m); }
void Debug::LogWarning(std::string_view m) { Write(LogType::Warning, m); }
void Debug::LogError(std::string_view m) { Write(LogType::Error, m); }
void Debug::LogAssertion(std::string_view m) { Write(LogType::Assert, m); }
void Debug::LogException(const std::exception& e) {
  const auto* script = dynamic_cast<const ScriptError*>(&e);
  Write(LogType::Exception, DescribeException(e), script ? std::string_view(script->stackTrace()) : std::string_view());
}
void Debug::LogException(std::string_view c, std::string_view st) { Write(LogType::Exception, c, st); }

int64_t Debug::SubscriberNanoseconds() { return state().subscriberNs; }

int Debug::Subscribe(Handler handler) {
  LogState& s = state();
  s.subscribers.push_back({s.nextId, std::move(handler)});
  return s.nextId++;
}

void Debug::Unsubscribe(int id) {
  auto& subs = state().subscribers;
  std::erase_if(subs, [id](const Subscriber& sub) { return sub.id == id; });
}

size_t Debug::SubscriberCount() { return state().subscribers.size(); }
void Debug::ResetSubscribers() { state().subscribers.clear(); }
void Debug::CollapseRepeatedExceptions(bool on) {
  LogState& s = state();
  std::vector<Repeat> repeats = std::move(s.repeats);
  s.repeats.clear();
  s.collapse = false;
  // The count is the echo's own line: the log file and the subscribers had every entry.
  for (const Repeat& r : repeats) {
    if (r.more == 0 || !s.echo) continue;
    const std::string line = r.firstLine + " (" + std::to_string(r.more) + " more times)";
#if defined(__ANDROID__)
    WriteLogcat(LogType::Exception, line, {});
#else
    s.pendingStderr.append("[exception] ").append(line).push_back('\n');
#endif
  }
  s.FlushSinks();
  s.collapse = on;
}

void Debug::EchoToStderr(bool on, LogType least) {
  state().FlushSinks();
  state().echo = on;
  state().echoSeverity = Severity(least);
}

void Debug::Flush() { state().FlushSinks(); }

void Debug::OpenJsonl(const std::string& file) {
  if (!state().jsonl.Open(file)) throw std::runtime_error("cannot open log file " + file);
}

void Debug::CloseJsonl() {
  state().FlushSinks();
  state().jsonl.Close();
}

}  // namespace hotshell
