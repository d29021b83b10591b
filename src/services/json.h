#pragma once
// JSON reader for outside input: records with public fields and string-to-string maps.
// An absent member leaves a field empty; a member of the wrong type is a parse error.
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hotshell::json {

struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A JSON object string → string map (the MD5 manifest); anything else is a ParseError.
std::map<std::string, std::string> ParseStringMap(std::string_view text);

// Reads named members of one JSON object into fields:
//   json::ObjectReader r(text);  r.Read("version", data.version);  r.Read("logo", data.logo);
class ObjectReader {
 public:
  explicit ObjectReader(std::string_view text);  // ParseError unless text is a JSON object
  ~ObjectReader();
  void Read(const char* name, std::string& field);
  void Read(const char* name, bool& field);
  void Read(const char* name, int32_t& field);
  void Read(const char* name, double& field);
  void Read(const char* name, std::vector<std::string>& field);
  // The member object `name` as a reader of its own; an empty one when absent.
  ObjectReader Member(const char* name) const;
  ObjectReader(ObjectReader&&) noexcept;

 private:
  ObjectReader();
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

// Writes a JSON string literal (with quotes) for text, as the log and trace sinks need.
std::string Quote(std::string_view text);

// Writes a JSON number with `digits` significant digits. NaN and the infinities, which JSON cannot
// hold, are written as null.
std::string Number(double value, int digits = 6);

// Writes seconds as a JSON number to the microsecond, as the log and trace write their `t`.
std::string Seconds(double seconds);

}  // namespace hotshell::json
