#include <gtest/gtest.h>

#include "app/serve.h"
#include "platform/http.h"
#include "support/temp_dir.h"

namespace hotshell::app {
namespace {

std::shared_ptr<http::Request> Fetch(http::Client& client, const std::string& url) {
  auto request = client.Get(url);
  for (int i = 0; i < 500 && !request->IsDone(); ++i) {
    client.Wait(20);
    client.Pump();
  }
  return request;
}

TEST(Serve, ServesTheFolderAndNothingOutsideIt) {
  testing::TempDir root;
  root.Write("secret.txt", "outside");
  root.Write("cdn/GameConf/hotUpdateConf.json", R"({"version":"2"})");
  StaticServer server(root / "cdn", 0);
  server.Start();
  http::Client client;
  auto ok = Fetch(client, server.BaseUrl() + "GameConf/hotUpdateConf.json");
  EXPECT_EQ(ok->result(), http::Result::Success);
  EXPECT_EQ(ok->text(), R"({"version":"2"})");
  for (const char* path : {"missing.json", "../secret.txt", "%2e%2e/secret.txt"}) {
    auto denied = Fetch(client, server.BaseUrl() + path);
    EXPECT_EQ(denied->result(), http::Result::ProtocolError) << path;
  }
  EXPECT_THROW(StaticServer(root / "nope", 0), std::runtime_error);
}

}  // namespace
}  // namespace hotshell::app
