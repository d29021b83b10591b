// app.json's releaseKey: one key, a list during a rotation, and a mistyped key refused at start.
#include <gtest/gtest.h>

#include "engine/application.h"
#include "services/crypto.h"
#include "support/temp_dir.h"

namespace hotshell {
namespace {

TEST(ReleaseKeys, AppJsonTakesOneKeyOrAListAndRefusesAMistypedOne) {
  testing::TempDir dir("hotshell-appjson");
  const std::string a = crypto::GenerateEd25519().publicHex, b = crypto::GenerateEd25519().publicHex;
  auto load = [&](const std::string& member) {
    const std::string file = dir.Write("app.json", R"({"version": "1.0.0")" + member + "}");
    return Application::LoadIdentity(file).releaseKeys;
  };
  EXPECT_TRUE(load("").empty()) << "no member: releases are not signed";
  EXPECT_EQ(load(R"(, "releaseKey": ")" + a + "\""), std::vector<std::string>{a});
  EXPECT_EQ(load(R"(, "releaseKey": [")" + a + R"(", ")" + b + "\"]"), (std::vector<std::string>{a, b}));
  for (const std::string& bad : std::vector<std::string>{R"("abc")", "[]", R"(")" + std::string(64, 'A') + "\"", "7", R"([")" + a + R"(", 1])"})
    EXPECT_THROW(load(R"(, "releaseKey": )" + bad), std::runtime_error) << bad;
  // Keys anyone can sign for: a placeholder of zeros, the identity point, a point of order 8
  // (also in a list beside a good key), y = p (not canonical), a y with no point.
  for (const std::string& weak : std::vector<std::string>{
           std::string(64, '0'), "01" + std::string(62, '0'),
           "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
           "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", "02" + std::string(62, '0')}) {
    EXPECT_FALSE(crypto::IsStrongPublicKey(weak)) << weak;
    EXPECT_THROW(load(R"(, "releaseKey": [")" + a + R"(", ")" + weak + R"("])"), std::runtime_error) << weak;
  }
}

}  // namespace
}  // namespace hotshell
