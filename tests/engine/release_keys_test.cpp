// app.json's releaseKey: one key, a list during a rotation, and a mistyped key refused at start.
#include <gtest/gtest.h>

#include "engine/application.h"
#include "support/temp_dir.h"

namespace hotshell {
namespace {

TEST(ReleaseKeys, AppJsonTakesOneKeyOrAListAndRefusesAMistypedOne) {
  testing::TempDir dir("hotshell-appjson");
  const std::string a(64, 'a'), b(64, '0');
  // The member text brings its own leading comma and goes in before the closing brace, so an empty
  // string writes an app.json without the member.
  auto load = [&](const std::string& member) {
    const std::string file = dir.Write("app.json", R"({"version": "1.0.0")" + member + "}");
    return Application::LoadIdentity(file).releaseKeys;
  };
  EXPECT_TRUE(load("").empty()) << "no member: releases are not signed";
  EXPECT_EQ(load(R"(, "releaseKey": ")" + a + "\""), std::vector<std::string>{a});
  EXPECT_EQ(load(R"(, "releaseKey": [")" + a + R"(", ")" + b + "\"]"), (std::vector<std::string>{a, b}));
  // Each is refused whole: a short string, an empty list, 64 upper-case letters, a bare number,
  // and a list whose second entry is no string although the first is valid.
  for (const std::string& bad : std::vector<std::string>{R"("abc")", "[]", R"(")" + std::string(64, 'A') + "\"", "7", R"([")" + a + R"(", 1])"})
    EXPECT_THROW(load(R"(, "releaseKey": )" + bad), std::runtime_error) << bad;
}

}  // namespace
}  // namespace hotshell
