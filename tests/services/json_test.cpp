/*
 * Checks how JSON text becomes C++ values and how a string is quoted for output. ParseStringMap
 * accepts an object whose values are all strings, while ObjectReader fills variables one named
 * member at a time, leaving them alone when the member is absent. Bad input ends in ParseError
 * either way.
 */
#include <gtest/gtest.h>

#include "services/json.h"

namespace hotshell::json {
namespace {

TEST(JsonStringMap, ParsesObjectOfStrings) {
  auto m = ParseStringMap(R"({"A.dll.bytes":"0123","MainCode.dll.bytes":"abcd"})");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m["MainCode.dll.bytes"], "abcd");
}

TEST(JsonStringMap, RejectsEverythingElse) {
  // A number beyond a double's range is a bad document like any other, not a library exception.
  for (const char* text : {"[\"a\"]", "not json", "{\"a\":1}", "{\"a\":null}", "\"s\"", "", "{\"a\":2e1833}",
                           "{\"a\":-1e400}"}) {
    EXPECT_THROW(ParseStringMap(text), ParseError) << text;
  }
}

struct Record {
  std::string version;
  std::vector<std::string> list;
  bool flag = false;
  int32_t number = 0;
};

// One reader serves all four members, so each test document can hold just the ones it is about.
Record ReadRecord(const char* text) {
  Record r;
  ObjectReader reader(text);
  reader.Read("version", r.version);
  reader.Read("list", r.list);
  reader.Read("flag", r.flag);
  reader.Read("number", r.number);
  return r;
}

TEST(JsonObjectReader, AbsentMembersStayEmptyAndUnknownAreIgnored) {
  Record r = ReadRecord(R"({"version":"1.2","other":{"x":1}})");
  EXPECT_EQ(r.version, "1.2");
  EXPECT_TRUE(r.list.empty());
  EXPECT_FALSE(r.flag);
  EXPECT_EQ(r.number, 0);
}

TEST(JsonObjectReader, WrongTypesAreParseErrorsNamingTheMember) {
  // The last row is 2^32, a whole number but too large for int32_t: it must be refused, not
  // wrapped to 0.
  struct Case { const char* text; const char* member; } cases[] = {
      {R"({"version":1})", "version"},
      {R"({"list":["a",2]})", "list"},
      {R"({"flag":"true"})", "flag"},
      {R"({"number":1.5})", "number"},
      {R"({"number":4294967296})", "number"},
  };
  for (const auto& c : cases) {
    // Caught by hand because the message has to be examined as well.
    try {
      ReadRecord(c.text);
      ADD_FAILURE() << c.text;
    } catch (const ParseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.member), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(ReadRecord("[1,2]"), ParseError);
}

TEST(JsonQuote, EscapesAndKeepsUtf8) {
  EXPECT_EQ(Quote("a\"b\n加载"), "\"a\\\"b\\n加载\"");
}

}  // namespace
}  // namespace hotshell::json
