/*
 * Parses a whole text into an nlohmann document, then copies typed members out on request,
 * reporting bad syntax, a wrong root and wrong member types as ParseError. Each Read goes through
 * Impl::Find and checks the type before it assigns, so a Read that throws leaves its field as it
 * was. The writing functions share no state with the readers and take short paths for the common
 * cases.
 */
#include "services/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "services/json/document_reader.h"

namespace hotshell::json {
namespace {

nlohmann::json ParseObject(std::string_view text) {
  ParsedDocument parsed = ParseDocument(text);
  if (!parsed.syntaxError.empty()) throw ParseError("JSON parse error: " + parsed.syntaxError);
  if (!parsed.value.is_object()) throw ParseError(std::string("expected a JSON object, got ") + parsed.value.type_name());
  // The move is needed because a member of a local is not moved implicitly on return; without it
  // the whole document would be copied.
  return std::move(parsed.value);
}

[[noreturn]] void WrongType(const char* name, const char* expected, const nlohmann::json& v) {
  throw ParseError(std::string("member \"") + name + "\": expected " + expected + ", got " + v.type_name());
}

}  // namespace

std::map<std::string, std::string> ParseStringMap(std::string_view text) {
  std::map<std::string, std::string> out;
  const nlohmann::json doc = ParseObject(text);
  // Stricter than ObjectReader: a null value is an error here, not an absent member. An empty
  // object gives an empty map.
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (!it->is_string()) WrongType(it.key().c_str(), "string", *it);
    out[it.key()] = it->get<std::string>();
  }
  return out;
}

struct ObjectReader::Impl {
  nlohmann::json doc;
  // Treats an explicit null like a missing member, so callers test one pointer for both. The
  // pointer refers into doc and holds only while doc is unchanged.
  const nlohmann::json* Find(const char* name) const {
    auto it = doc.find(name);
    return it == doc.end() || it->is_null() ? nullptr : &*it;
  }
};

ObjectReader::ObjectReader(std::string_view text) : _impl(std::make_unique<Impl>()) {
  _impl->doc = ParseObject(text);
}
// Starts from an empty object, so lookups on an absent member find nothing and the fields keep
// their defaults.
ObjectReader::ObjectReader() : _impl(std::make_unique<Impl>()) { _impl->doc = nlohmann::json::object(); }
// Defaulted here rather than in the header because unique_ptr needs the complete Impl to destroy
// it.
ObjectReader::ObjectReader(ObjectReader&&) noexcept = default;
ObjectReader::~ObjectReader() = default;

ObjectReader ObjectReader::Member(const char* name) const {
  ObjectReader member;
  const nlohmann::json* v = _impl->Find(name);
  if (!v) return member;
  if (!v->is_object()) WrongType(name, "object", *v);
  // Copies the subtree, so the member reader may outlive the one it came from.
  member._impl->doc = *v;
  return member;
}

void ObjectReader::Read(const char* name, int64_t& field) {
  const nlohmann::json* v = _impl->Find(name);
  if (!v) return;
  if (!v->is_number_integer()) WrongType(name, "integer", *v);
  field = v->get<int64_t>();
}

void ObjectReader::Read(const char* name, std::string& field) {
  const nlohmann::json* v = _impl->Find(name);
  if (!v) return;
  if (!v->is_string()) WrongType(name, "string", *v);
  field = v->get<std::string>();
}

void ObjectReader::Read(const char* name, bool& field) {
  const nlohmann::json* v = _impl->Find(name);
  if (!v) return;
  if (!v->is_boolean()) WrongType(name, "boolean", *v);
  field = v->get<bool>();
}

void ObjectReader::Read(const char* name, int32_t& field) {
  const nlohmann::json* v = _impl->Find(name);
  if (!v) return;
  // A number written with a fraction or exponent is stored as floating point, so 3.0 is refused as
  // well.
  if (!v->is_number_integer()) WrongType(name, "integer", *v);
  const int64_t n = v->get<int64_t>();
  // Checked before the cast, which would otherwise change the value silently: 2147483648 is one
  // above the limit and throws.
  if (n < INT32_MIN || n > INT32_MAX) throw ParseError(std::string("member \"") + name + "\": integer out of range");
  field = static_cast<int32_t>(n);
}

void ObjectReader::Read(const char* name, double& field) {
  const nlohmann::json* v = _impl->Find(name);
  if (!v) return;
  // Accepts integers too, so 2 reads as 2.0.
  if (!v->is_number()) WrongType(name, "number", *v);
  field = v->get<double>();
}

void ObjectReader::Read(const char* name, std::vector<std::string>& field) {
  const nlohmann::json* v = _impl->Find(name);
  if (!v) return;
  if (!v->is_array()) WrongType(name, "array of strings", *v);
  // Collected aside so that a bad element halfway leaves field untouched; on success the old
  // contents are replaced, not extended.
  std::vector<std::string> out;
  for (const auto& item : *v) {
    if (!item.is_string()) WrongType(name, "array of strings", *v);
    out.push_back(item.get<std::string>());
  }
  field = std::move(out);
}

std::string Quote(std::string_view text) {
  // Most texts (every log line) are printable ASCII without a quote or backslash: quoted as they
  // are, without the library's serializer.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
  // One control character, quote, backslash or non-ASCII byte sends the whole text to the
  // serializer below.
  if (plain) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return out;
  }
  // Invalid UTF-8 is replaced rather than thrown: log lines may carry any bytes.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Finite values print as C formats them (valid JSON); the rest is what nlohmann writes for them.
std::string Number(double value, int digits) {
  if (!std::isfinite(value)) return nlohmann::json(value).dump();  // null
  char buf[64];
  // The g format drops trailing zeros and turns to an exponent for large values: with 6 digits,
  // 0.5 stays 0.5 and 1234567 becomes 1.23457e+06.
  std::snprintf(buf, sizeof buf, "%.*g", digits, value);
  return buf;
}

std::string Seconds(double seconds) {
  if (!std::isfinite(seconds)) return nlohmann::json(seconds).dump();
  if (seconds >= 0 && seconds < 1e9) {  // every log line's time: whole microseconds, without printf
    // Rounding before the split lets a carry reach the whole seconds: 1.9999996 becomes 2000000
    // micros and prints as 2.000000. The bound of 1e9 keeps the product well inside long long.
    const long long micros = std::llround(seconds * 1e6);
    char buf[32];
    char* end = std::to_chars(buf, buf + sizeof buf, micros / 1000000).ptr;
    *end++ = '.';
    long long fraction = micros % 1000000;
    // Filled from the right so that leading zeros are kept: for 12.000345 the fraction is 345 and
    // the digits come out as 000345.
    for (int i = 5; i >= 0; --i, fraction /= 10) end[i] = static_cast<char>('0' + fraction % 10);
    return std::string(buf, end + 6);
  }
  // Reached by negative times and those from 1e9 up; the largest double has 309 digits before the
  // point.
  char buf[400];  // room for any double printed in full
  std::snprintf(buf, sizeof buf, "%.6f", seconds);
  return buf;
}

}  // namespace hotshell::json
