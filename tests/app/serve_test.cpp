#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <thread>

#include "app/command.h"
#include "app/serve.h"
#include "services/http.h"
#include "support/temp_dir.h"

namespace hotshell::app {
namespace {

std::shared_ptr<http::Request> Fetch(http::Client& client, const std::string& url, const http::Headers& headers = {}) {
  auto request = client.Get(url, headers);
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
  EXPECT_EQ(served[0].method, "GET");
  EXPECT_EQ(served[0].bytes, 15u);
  EXPECT_EQ(served[1].path, "/missing.json");
  EXPECT_EQ(served[1].status, 404);
}

// The demo's CDN lets a cut download resume: files carry validators, and a range is answered
// only while its If-Range still names the file.
TEST(Serve, RangesResumeUnderAValidatorAndAStaleOneGetsTheWholeFile) {
  testing::TempDir root("hotshell-serve");
  const std::string bytes(100000, 'r');
  root.Write("big.bytes", bytes);
  StaticServer server(root.path(), 0);
  server.Start();
  http::Client client;
  auto whole = Fetch(client, server.BaseUrl() + "big.bytes");
  const std::string etag = whole->responseHeader("ETag"), modified = whole->responseHeader("Last-Modified");
  ASSERT_FALSE(etag.empty());
  ASSERT_FALSE(modified.empty());
  struct Case {
    std::string ifRange;
    long status;
    size_t size;
  } cases[] = {{etag, 206, 60000}, {modified, 206, 60000}, {"\"changed\"", 200, 100000}};
  for (const Case& c : cases) {
    auto request = Fetch(client, server.BaseUrl() + "big.bytes", {{"Range", "bytes=40000-"}, {"If-Range", c.ifRange}});
    EXPECT_EQ(request->result(), http::Result::Success) << c.ifRange;
    EXPECT_EQ(request->status(), c.status) << c.ifRange;
    EXPECT_EQ(request->body().size(), c.size) << c.ifRange;
  }
  server.Stop();
}

// Files are read as they are sent: what a range asks for past the end is cut to the file, and a
// range that starts past it is refused, with the file's size named.
TEST(Serve, RangesAreCutToTheFileAndOnesPastItsEndRefused) {
  testing::TempDir root("hotshell-serve");
  std::string bytes(300000, 0);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  root.Write("big.bytes", bytes);
  StaticServer server(root.path(), 0);
  server.Start();
  http::Client client;
  struct Case {
    const char* range;
    long status;
    std::string body;
    std::string contentRange;
  } cases[] = {
      {"", 200, bytes, ""},
      {"bytes=299990-400000", 206, bytes.substr(299990), "bytes 299990-299999/300000"},
      {"bytes=-5", 206, bytes.substr(299995), "bytes 299995-299999/300000"},
      {"bytes=70000-70009", 206, bytes.substr(70000, 10), "bytes 70000-70009/300000"},
      {"bytes=300000-", 416, "", "bytes */300000"},
  };
  for (const Case& c : cases) {
    http::Headers headers;
    if (*c.range) headers.push_back({"Range", c.range});
    auto request = Fetch(client, server.BaseUrl() + "big.bytes", headers);
    EXPECT_EQ(request->status(), c.status) << c.range;
    if (c.status < 400) {
      EXPECT_TRUE(request->body() == Bytes(c.body.begin(), c.body.end())) << c.range;
    }
    EXPECT_EQ(request->responseHeader("Content-Range"), c.contentRange) << c.range;
  }
  server.Stop();
  EXPECT_EQ(server.Requests().back().bytes, 0u);
  EXPECT_EQ(server.Requests().front().bytes, bytes.size());
}

TEST(Serve, APortIsHeldByOneServerOnly) {
  testing::TempDir root;
  StaticServer first(root.path(), 0);
  first.Start();
  const std::string url = first.BaseUrl();
  const int port = std::stoi(url.substr(url.rfind(':') + 1));
  try {
    StaticServer second(root.path(), port);
    ADD_FAILURE() << "a second server bound the port the first one holds";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos)
        << e.what();
  }
  for (int bad : {-1, 65536, 99999}) EXPECT_THROW(StaticServer(root.path(), bad), std::runtime_error) << bad;

  struct Case {
    std::string arguments;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"serve '" + root.path() + "' --port " + std::to_string(port), 1, "hotshell serve: cannot listen on 127.0.0.1:"},
      {"serve '" + root.path() + "' --port 99999", 2, "99999"},
  };
  for (const Case& c : cases) {
    const auto [code, err] = testing::RunCommand(c.arguments, root / "err.txt");
    EXPECT_EQ(code, c.code) << c.arguments << ": " << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.arguments << ": " << err;
  }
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
