/*
 * Runs scenes without a usable host: leaving the host out still exits with 0 but logs errors,
 * while an unknown name exits with 2.
 */
#include "run_fixture.h"

namespace hotshell {
namespace {

using RunWithoutHost = testing::RunTest;

TEST_F(RunWithoutHost, EachBridgeLogsThatThereIsNoHostOnce) {
  // The comma appends one more JSON object to the shared ones, giving the scene its second bridge.
  BootScene(std::string(testing::kBridgeObjects) + "," +
            R"({"id": 3, "name": "Second", "components": [{"type": "Hotshell.Bridge.AndroidMgr"}]})");
  ASSERT_EQ(Run(""), 0);
  const std::vector<std::string> errors = Lines("error");
  ASSERT_EQ(errors.size(), 2u);  // two bridges, one line each over 30 frames
  for (const std::string& e : errors) EXPECT_NE(e.find("\"message\":\"no host: no Java VM is running\""), std::string::npos) << e;
}

TEST_F(RunWithoutHost, AnUnknownHostIsAUsageError) {
  BootScene("");
  EXPECT_EQ(Run("--host nosuch"), 2);
}

}  // namespace
}  // namespace hotshell
