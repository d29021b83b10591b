#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <thread>

#include "app/serve.h"
#include "services/http.h"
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
  const std::vector<StaticServer::Served> served = server.Requests();
  ASSERT_GE(served.size(), 2u);
  EXPECT_EQ(served[0].path, "/GameConf/hotUpdateConf.json");
  EXPECT_EQ(served[0].status, 200);
  EXPECT_EQ(served[1].path, "/missing.json");
  EXPECT_EQ(served[1].status, 404);
}

TEST(Serve, StopsRightAfterStarting) {
  // A stop that came before the server ran would wait for ever. The loop runs on a thread of its
  // own, so that fault fails the test instead of hanging the suite; the promise is shared so a
  // worker left behind still has it to keep.
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  std::thread worker([finished] {
    try {
      testing::TempDir root;
      for (int i = 0; i < 20; ++i) {
        StaticServer server(root.path(), 0);
        server.Start();
        server.Stop();
      }
      finished->set_value();
    } catch (...) {
      finished->set_exception(std::current_exception());
    }
  });
  if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    worker.detach();  // stuck in Stop: it cannot be joined, and the process ends with the suite
    FAIL() << "StaticServer: Start then Stop, 20 times, did not return within 10 seconds";
  }
  worker.join();
  done.get();  // rethrows what the loop threw
}

}  // namespace
}  // namespace hotshell::app
