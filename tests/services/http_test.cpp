/*
 * Drives an HTTP client that also reads local files and zip entries, mostly against a test CDN
 * whose answers can be made to fail, stall, cut off or redirect. A typical test stores content and
 * faults on the CDN, starts a request with Get, alternates Wait and Pump until the request is
 * done, then reads its result, error text, status and body. Faults have to be set before the
 * request reaches the CDN, and nothing completes without pumping. The fixture's CDN, temporary
 * folder and client are built anew for each test, so options and faults do not carry over. The
 * HTTPS test builds its own CDN and client instead.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "services/http.h"
#include "services/trace.h"
#include "support/refusing_port.h"
#include "support/temp_dir.h"
#include "support/test_cdn.h"
#include "support/trace_reader.h"

namespace hotshell::http {
namespace {

using namespace std::chrono_literals;
using hotshell::testing::Fault;
using hotshell::testing::RefusingPort;
using hotshell::testing::TempDir;
using hotshell::testing::TestCdn;
using Clock = std::chrono::steady_clock;

// Copies by length, so NUL bytes in a body survive the conversion.
std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Fills the string with repeatable bytes that depend on position and seed, so a shifted, cut or
// swapped body compares unequal. The i >> 9 term changes the sequence every 512 bytes: with seed
// 1, byte 0 is 7 and byte 512 is 8.
std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
  return bytes;
}

// Writes an archive in one go, replacing a file already there. The function returns void because
// the ASSERT macros need that; a failed one leaves this helper only, and the calling test carries
// on.
void WriteZip(const std::string& file, const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, bytes] : entries) {
    // The final 0 leaves ownership of the bytes with the caller, and libzip reads them no sooner
    // than zip_close. The entries therefore have to stay alive and unchanged until then, which is
    // why the loop binds references instead of copies.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    // Once added, the source belongs to the archive and must not be freed here.
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
  }
  // The archive is written to disk by this call, so a failure to write shows up here and not in
  // the loop.
  ASSERT_EQ(zip_close(archive), 0);
}

// Pumps as the frame loop does until the request is done, within a generous bound.
void Drive(Client& client, const std::shared_ptr<Request>& request) {
  // Turns a request that never finishes into a test failure instead of a hung run.
  const auto deadline = Clock::now() + 20s;
  while (!request->IsDone() && Clock::now() < deadline) {
    // A short wait keeps the loop returning to its deadline check even when nothing happens on the
    // connection.
    client.Wait(50);
    client.Pump();
  }
  // A failure here ends Drive but not the test that called it, which goes on to examine an
  // unfinished request.
  ASSERT_TRUE(request->IsDone()) << request->url();
}

// Starts a request and drives it to its end. It hands the request back whatever the outcome, so
// callers check result() themselves. The waiting sits in Drive because an ASSERT cannot be used in
// a function that returns a value.
std::shared_ptr<Request> Fetch(Client& client, const std::string& urlOrPath) {
  auto request = client.Get(urlOrPath);
  Drive(client, request);
  return request;
}

// Members are destroyed in reverse order, so the client goes first, while both the folder and the
// CDN it may still be using exist.
class HttpTest : public ::testing::Test {
 protected:
  // Drives the requests one after another, yet they progress together: each Pump serves the shared
  // client, so later ones are often done before their turn. The time bound in Drive starts afresh
  // for each request.
  void DriveAll(const std::vector<std::shared_ptr<Request>>& requests) {
    for (const auto& request : requests) Drive(client, request);
  }
  // The qualified name is needed because this member hides the free function it calls.
  std::shared_ptr<Request> Fetch(const std::string& urlOrPath) { return http::Fetch(client, urlOrPath); }

  TestCdn cdn;  // before the client, so the client's connections close before the server stops
  TempDir local;
  Client client;
};

// [SECTION] Result kinds and error texts

TEST_F(HttpTest, ServedFileArrivesAsBytesAndText) {
  cdn.Put("hello.txt", "hello 加载\n");
  auto request = Fetch(cdn.Url("hello.txt"));
  EXPECT_EQ(request->result(), Result::Success);
  EXPECT_EQ(request->error(), "");
  EXPECT_EQ(request->status(), 200);
  EXPECT_EQ(request->contentType(), "text/plain");
  EXPECT_EQ(AsString(request->body()), "hello 加载\n");
  EXPECT_EQ(request->text(), "hello 加载\n");
  // The test still holds the request, so the count drops on completion and not on release.
  EXPECT_EQ(client.InFlight(), 0u);
}

TEST_F(HttpTest, LargeBodyArrivesWholeInOneReservation) {
  // 1,048,699 bytes: a size that is no power of two, so a buffer grown by doubling would not end
  // up with exactly this capacity.
  const std::string bytes = Pattern((1 << 20) + 123, 1);
  cdn.Put("big.bytes", bytes);
  auto request = Fetch(cdn.Url("big.bytes"));
  ASSERT_EQ(request->result(), Result::Success) << request->detail();
  // Reserved from Content-Length: growing piece by piece would leave spare capacity.
  EXPECT_EQ(request->body().capacity(), bytes.size());
  // Moves the bytes out to the caller and leaves the request with an empty body, which the last
  // check confirms.
  Bytes body = request->TakeBody();
  // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of binary; the other
  // large bodies are compared the same way.
  EXPECT_TRUE(AsString(body) == bytes);
  EXPECT_TRUE(request->body().empty());
}

TEST_F(HttpTest, ErrorStatusesAreProtocolErrorsWithTheStandardText) {
  struct Case { int status; const char* error; } cases[] = {
      {0, "HTTP/1.1 404 Not Found"},  // no such file on the CDN
      {403, "HTTP/1.1 403 Forbidden"},
      {500, "HTTP/1.1 500 Internal Server Error"},
      {503, "HTTP/1.1 503 Service Unavailable"},
      {599, "HTTP/1.1 599"},  // no standard phrase; the server's own is not used
  };
  // Status 0 is a marker, not a code to serve: no fault is set and nothing was stored at that
  // path, so the CDN gives its own 404. The other rows have the CDN answer with the code in the
  // table.
  for (const Case& c : cases) {
    const std::string path = "status/" + std::to_string(c.status);
    if (c.status != 0) cdn.SetFault(path, Fault::Status(c.status));
    auto request = Fetch(cdn.Url(path));
    EXPECT_EQ(request->result(), Result::ProtocolError) << path;
    EXPECT_EQ(request->error(), c.error);
    EXPECT_EQ(request->status(), c.status != 0 ? c.status : 404);
    EXPECT_FALSE(request->body().empty()) << "the error page is kept";
  }
}

TEST_F(HttpTest, TransportFailuresAreConnectionErrors) {
  RefusingPort refusing;
  // The last two rows name the same missing file, once as a plain path and once as a file URL, and
  // have to fail alike.
  struct Case { std::string urlOrPath; const char* error; } cases[] = {
      {"http://127.0.0.1:" + std::to_string(refusing.port()) + "/x", "Couldn't connect to server"},
      {local / "missing.bytes", "Couldn't read a file:// file"},
      {"file://" + (local / "missing.bytes"), "Couldn't read a file:// file"},
  };
  for (const Case& c : cases) {
    auto request = Fetch(c.urlOrPath);
    EXPECT_EQ(request->result(), Result::ConnectionError) << c.urlOrPath;
    EXPECT_EQ(request->error(), c.error) << c.urlOrPath;
    EXPECT_FALSE(request->detail().empty());
    // No HTTP answer was received, so there is no status to report.
    EXPECT_EQ(request->status(), 0);
  }
}

TEST_F(HttpTest, BodyCutShortIsADataProcessingErrorKeepingWhatArrived) {
  const std::string bytes = Pattern(200000, 2);
  cdn.Put("cut.bytes", bytes);
  // The headers arrive before the cut, so the request keeps its 200 while the result turns into an
  // error. Of the 200000 bytes, the first 70000 stay readable in the body.
  cdn.SetFault("cut.bytes", Fault::ResetAfter(70000));
  auto request = Fetch(cdn.Url("cut.bytes"));
  EXPECT_EQ(request->result(), Result::DataProcessingError);
  EXPECT_EQ(request->error(), "Transferred a partial file");
  EXPECT_EQ(request->status(), 200);
  EXPECT_TRUE(AsString(request->body()) == bytes.substr(0, 70000));
}

TEST_F(HttpTest, LowSpeedAbortEndsAStall) {
  // libcurl averages the speed over a few seconds; a limit above what arrived before the stall
  // makes the abort come after the configured second rather than once the average decays.
  Options options;
  // Both transfers deliver at most 100 body bytes, far below 1000 a second, so one second under
  // the limit is enough to end them.
  options.lowSpeedBytesPerSec = 1000;
  options.lowSpeedSeconds = 1;
  client.Configure(options);
  const std::string bytes = Pattern(10000, 3);
  cdn.Put("stall.bytes", bytes);
  cdn.Put("stall-headers.bytes", bytes);
  cdn.SetFault("stall.bytes", Fault::StallAfter(100));
  cdn.SetFault("stall-headers.bytes", Fault::StallAfter(0));

  const auto started = Clock::now();
  // Started together and driven as a pair, so both stalls are timed out side by side and the
  // elapsed time covers the two.
  std::vector<std::shared_ptr<Request>> requests = {client.Get(cdn.Url("stall.bytes")),
                                                    client.Get(cdn.Url("stall-headers.bytes"))};
  DriveAll(requests);
  EXPECT_LT(Clock::now() - started, 10s);  // the stall lasts until the CDN stops
  for (const auto& request : requests) {
    EXPECT_EQ(request->result(), Result::ConnectionError) << request->url();
    EXPECT_EQ(request->error(), "Timeout was reached");
  }
  // A timed-out request also keeps the bytes it had received.
  EXPECT_TRUE(AsString(requests[0]->body()) == bytes.substr(0, 100));
}

// The body bound: a body announced past it fails before it is read, one that is not announced
// fails where it crosses the bound, one exactly at the bound passes, and the device's own files
// are not bound.
TEST_F(HttpTest, BodiesPastTheBoundFailAsDataProcessingErrors) {
  // Equals 1048576, the number the error detail has to contain further down.
  constexpr int64_t kBound = 1 << 20;
  Options options;
  options.maxBodyBytes = kBound;
  client.Configure(options);
  // Both offer 4 GiB, far past the bound; the flag decides whether the length is announced. The
  // constant is 64 bits wide because shifting a plain int by 32 is undefined.
  cdn.SetFault("announced.bytes", Fault::Endless(1ull << 32, true));
  cdn.SetFault("chunked.bytes", Fault::Endless(1ull << 32, false));
  const std::string exact = Pattern(kBound, 4);
  cdn.Put("exact.bytes", exact);
  // One byte over the bound, so it would fail if the limit applied to local files too.
  const std::string onDisk = local.Write("local.bytes", Pattern(kBound + 1, 5));
  auto announced = client.Get(cdn.Url("announced.bytes"));
  auto chunked = client.Get(cdn.Url("chunked.bytes"));
  auto atBound = client.Get(cdn.Url("exact.bytes"));
  auto fromDisk = client.Get(onDisk);
  DriveAll({announced, chunked, atBound, fromDisk});
  EXPECT_EQ(announced->result(), Result::DataProcessingError);
  EXPECT_EQ(announced->body().size(), 0u) << "refused from its Content-Length";
  EXPECT_EQ(chunked->result(), Result::DataProcessingError);
  EXPECT_EQ(chunked->error(), "Failed writing received data to disk/application");
  EXPECT_NE(chunked->detail().find("exceeds 1048576 bytes"), std::string::npos) << chunked->detail();
  // How much was stored before the crossing depends on how the data was split on arrival, so the
  // check is an upper limit and not an exact size.
  EXPECT_LE(chunked->body().size(), static_cast<size_t>(kBound));
  EXPECT_EQ(atBound->result(), Result::Success);
  EXPECT_TRUE(AsString(atBound->body()) == exact);
  EXPECT_EQ(fromDisk->result(), Result::Success);
  EXPECT_EQ(fromDisk->body().size(), static_cast<size_t>(kBound + 1));
}

// A deadline bounds the whole transfer even while bytes keep coming too slowly to count as a
// stall; a request without one is bounded by the low-speed limit only.
TEST_F(HttpTest, ADeadlineEndsATransferThatNeverStalls) {
  Options options;
  options.lowSpeedSeconds = 0;  // no stall detection: only the deadline can end it
  client.Configure(options);
  cdn.Put("slow.txt", "late");
  cdn.SetFault("slow.txt", Fault::Delay(5s));
  cdn.Put("quick.txt", "fine");
  const auto started = Clock::now();
  // The deadline of 300 ms expires long before the CDN answers at 5 s. The total below 3 s
  // therefore shows that the deadline ended the request, while the quick one with its own 5000 ms
  // is unaffected.
  auto slow = client.Get(cdn.Url("slow.txt"), 300);
  auto quick = client.Get(cdn.Url("quick.txt"), 5000);
  DriveAll({slow, quick});
  EXPECT_LT(Clock::now() - started, 3s);
  EXPECT_EQ(slow->result(), Result::ConnectionError);
  EXPECT_EQ(slow->error(), "Timeout was reached");
  EXPECT_EQ(quick->result(), Result::Success);
  EXPECT_EQ(quick->text(), "fine");
}

// The client does not judge the content itself: the bytes arrive as a success, and the caller
// reports afterwards that they could not be decoded. The body stays available. On a request that
// already failed the call changes nothing, so the first cause, here the 404, is not overwritten.
TEST_F(HttpTest, FailDecodingTurnsOnlyASuccessIntoADataProcessingError) {
  cdn.Put("image.png", "not a png");
  auto ok = Fetch(cdn.Url("image.png"));
  ok->FailDecoding("Failed to decode the texture");
  EXPECT_EQ(ok->result(), Result::DataProcessingError);
  EXPECT_EQ(ok->error(), "Failed to decode the texture");
  EXPECT_EQ(AsString(ok->body()), "not a png");

  auto missing = Fetch(cdn.Url("none.png"));
  missing->FailDecoding("Failed to decode the texture");
  EXPECT_EQ(missing->result(), Result::ProtocolError);
  EXPECT_EQ(missing->error(), "HTTP/1.1 404 Not Found");
}

// [SECTION] Local files and zip entries

TEST_F(HttpTest, PlainPathsAndFileUrlsReadLocalFiles) {
  // Names that must be percent-encoded on the way to a file:// URL, and a folder ending in '!'.
  for (const char* name : {"plain.bytes", "with space #1 %41?.bytes", "数据/资源.bytes", "odd!/inside.bytes"}) {
    // The seed is the length of the name in bytes, which differs for the four names, so reading
    // the wrong file would be noticed.
    const std::string bytes = Pattern(3000, static_cast<unsigned>(std::string(name).size()));
    const std::string path = local.Write(name, bytes);
    // Left unescaped in a URL, '#' would begin a fragment, '?' a query, and "%41" would turn into
    // 'A'. The "!/" in the last name is also what separates an archive from its entry, yet here it
    // has to be read as part of an ordinary path.
    auto request = Fetch(path);
    EXPECT_EQ(request->result(), Result::Success) << name << ": " << request->detail();
    EXPECT_TRUE(AsString(request->body()) == bytes) << name;
    EXPECT_EQ(request->status(), 0);
  }
  local.Write("url.bytes", "through a file URL");
  auto request = Fetch("file://" + (local / "url.bytes"));
  EXPECT_EQ(request->result(), Result::Success) << request->detail();
  EXPECT_EQ(AsString(request->body()), "through a file URL");
}

TEST_F(HttpTest, ZipEntriesReadLikeFiles) {
  const std::string small = "entry bytes";
  const std::string large = Pattern(700000, 4);  // more than one read chunk
  const std::string archive = local / "app.zip";
  WriteZip(archive, {{"Android/x.bytes", small}, {"Android/large.bytes", large}});
  local.Write("plain.zip", "not a zip file");

  // The failures tell two cases apart: an archive that opens but lacks the entry, and one that
  // cannot be opened, whether it is absent or not a zip file at all.
  struct Case { std::string location; Result result; std::string body; const char* error; } cases[] = {
      {archive + "!/Android/x.bytes", Result::Success, small, ""},
      {"file://" + archive + "!/Android/large.bytes", Result::Success, large, ""},
      {archive + "!/Android/none.bytes", Result::ConnectionError, "", "Couldn't find entry in zip archive"},
      {(local / "missing.zip") + "!/Android/x.bytes", Result::ConnectionError, "", "Couldn't open zip archive"},
      {(local / "plain.zip") + "!/Android/x.bytes", Result::ConnectionError, "", "Couldn't open zip archive"},
  };
  for (const Case& c : cases) {
    auto request = Fetch(c.location);
    EXPECT_EQ(request->result(), c.result) << c.location << ": " << request->detail();
    EXPECT_EQ(request->error(), c.error) << c.location;
    EXPECT_TRUE(AsString(request->body()) == c.body) << c.location;
  }
  // Local reads must not reach the network.
  EXPECT_TRUE(cdn.Requests().empty());
}

TEST_F(HttpTest, ZipReadCompletesOnTheNextPumpAndWaitDoesNotHoldItUp) {
  const std::string archive = local / "app.zip";
  WriteZip(archive, {{"a.bytes", "a"}});
  auto request = client.Get(archive + "!/a.bytes");
  // Get only queues the read. Even a tiny entry is not finished until a Pump, so a caller can
  // count on the request being pending right after Get.
  EXPECT_FALSE(request->IsDone());
  EXPECT_EQ(client.InFlight(), 1u);
  const auto started = Clock::now();
  // A queued read has no socket activity to end the wait, so Wait has to notice it and return
  // early; otherwise this would sleep for the full 30 seconds.
  client.Wait(30000);
  EXPECT_LT(Clock::now() - started, 10s);
  client.Pump();
  ASSERT_TRUE(request->IsDone());
  EXPECT_EQ(AsString(request->body()), "a");
  EXPECT_EQ(client.InFlight(), 0u);
}

// [SECTION] Text

TEST_F(HttpTest, TextIsDecodedFromTheContentTypeCharset) {
  // The rows cover a quoted charset value and a parameter name in another case as well as plain
  // ones. "a\xff" and "b" are separate literals because 'b' is a hex digit and would otherwise be
  // taken into the escape.
  struct Case { const char* contentType; std::string bytes; std::string text; } cases[] = {
      {"text/plain; charset=ISO-8859-1", "caf\xe9", "café"},
      {"text/plain; charset=GBK", "\xbc\xd3\xd4\xd8", "加载"},
      {"text/plain;Charset=\"gbk\"", "\xbc\xd3\xd4\xd8", "加载"},
      {"text/plain; charset=GBK", "a\xff" "b", "a\xEF\xBF\xBD" "b"},  // invalid byte → U+FFFD
      {"text/plain; charset=utf-8", "加载", "加载"},
      {"application/json", "{\"k\":\"加载\"}", "{\"k\":\"加载\"}"},  // no charset: UTF-8
      {"text/plain; charset=no-such-charset", "caf\xe9", "caf\xe9"},  // unknown: bytes as they are
  };
  int n = 0;
  for (const Case& c : cases) {
    // A path of its own for each row keeps one row's content type from applying to another.
    const std::string path = "text/" + std::to_string(n++);
    cdn.Put(path, c.bytes);
    cdn.SetFault(path, Fault::ContentType(c.contentType));
    auto request = Fetch(cdn.Url(path));
    ASSERT_EQ(request->result(), Result::Success);
    EXPECT_EQ(request->contentType(), c.contentType);
    EXPECT_EQ(request->text(), c.text) << c.contentType;
    EXPECT_EQ(AsString(request->body()), c.bytes) << "the bytes stay as served";
  }
}

// [SECTION] Platform defaults

TEST_F(HttpTest, RedirectsAreFollowed) {
  cdn.Put("new/place.txt", "moved here");
  cdn.SetFault("old.txt", Fault::RedirectTo("new/place.txt"));
  // The request reports the final answer, so the status is 200 and not that of the redirect, while
  // the CDN's log shows both steps in order.
  auto request = Fetch(cdn.Url("old.txt"));
  EXPECT_EQ(request->result(), Result::Success);
  EXPECT_EQ(request->status(), 200);
  EXPECT_EQ(AsString(request->body()), "moved here");
  EXPECT_EQ(cdn.RequestedPaths(), (std::vector<std::string>{"old.txt", "new/place.txt"}));
}

TEST_F(HttpTest, BodiesArriveAsServedEvenWhenMarkedAsCompressed) {
  // The length 4 is given because the fourth byte is NUL and would otherwise end the string early.
  // What follows is pattern data and not a real compressed stream, so an attempt to unpack it
  // could not yield these bytes.
  const std::string gz = std::string("\x1f\x8b\x08\x00", 4) + Pattern(500, 5);
  cdn.Put("data.gz", gz);
  cdn.SetFault("data.gz", Fault::Header("Content-Encoding", "gzip"));
  auto request = Fetch(cdn.Url("data.gz"));
  EXPECT_EQ(request->result(), Result::Success) << request->detail();
  EXPECT_TRUE(AsString(request->body()) == gz);
}

TEST_F(HttpTest, ConnectionsAreReused) {
  cdn.Put("a.txt", "a");
  cdn.Put("b.txt", "b");
  ASSERT_EQ(Fetch(cdn.Url("a.txt"))->result(), Result::Success);
  ASSERT_EQ(Fetch(cdn.Url("b.txt"))->result(), Result::Success);
  auto seen = cdn.Requests();
  ASSERT_EQ(seen.size(), 2u);
  // The client's port identifies the TCP connection: equal ports mean that the second request went
  // over the first one's connection.
  EXPECT_EQ(seen[0].clientPort, seen[1].clientPort);
}

// Over http/1.1 many requests at once to one host share a few kept-alive connections, the first
// request's among them, rather than opening one each.
TEST_F(HttpTest, ManyRequestsAtOnceShareASmallPoolOfConnections) {
  cdn.Put("first.txt", "first");
  // Completed on its own first, so that an idle connection already exists when the burst starts.
  ASSERT_EQ(Fetch(cdn.Url("first.txt"))->result(), Result::Success);
  std::vector<std::shared_ptr<Request>> requests;
  for (int i = 0; i < 24; ++i) {  // each answer held a while, so that all are in flight together
    cdn.Put("f" + std::to_string(i) + ".txt", std::to_string(i));
    cdn.SetFault("f" + std::to_string(i) + ".txt", Fault::Delay(50ms));
  }
  // Started in a separate loop, after the files and delays are in place, so the requests go out
  // close together.
  for (int i = 0; i < 24; ++i) requests.push_back(client.Get(cdn.Url("f" + std::to_string(i) + ".txt")));
  DriveAll(requests);
  for (const auto& request : requests) EXPECT_EQ(request->result(), Result::Success) << request->url();
  std::set<int> ports;
  for (const auto& seen : cdn.Requests()) ports.insert(seen.clientPort);
  // Each distinct client port stands for one connection, so 25 requests may use six at most.
  EXPECT_LE(ports.size(), 6u);
  EXPECT_EQ(cdn.Requests().size(), 25u);
}

// Uses one client before and after its configuration changes: the CDN's certificate is rejected at
// first and accepted once its file is configured. This also shows that Configure takes effect on a
// client that has already made requests.
TEST(HttpsTest, CertificatesAreVerifiedAndACaFileAddsTrust) {
  TestCdn::Options https;
  https.https = true;
  // Declared before the client for the same reason as in the fixture.
  TestCdn cdn(https);
  cdn.Put("secure.txt", "over TLS");
  Client client;
  auto untrusted = Fetch(client, cdn.Url("secure.txt"));
  EXPECT_EQ(untrusted->result(), Result::ConnectionError);
  EXPECT_EQ(untrusted->error(), "SSL peer certificate or SSH remote key was not OK");
  EXPECT_EQ(cdn.RequestCount("secure.txt"), 0u) << "nothing was asked over an unverified connection";

  Options options;
  options.caFile = cdn.CertificateFile();
  client.Configure(options);
  auto trusted = Fetch(client, cdn.Url("secure.txt"));
  EXPECT_EQ(trusted->result(), Result::Success) << trusted->detail();
  EXPECT_EQ(AsString(trusted->body()), "over TLS");

  options.caFile = "/nonexistent/ca.pem";
  // An unusable CA file is reported by Configure at once, not by a later request.
  EXPECT_THROW(client.Configure(options), std::runtime_error);
}

// [SECTION] Many requests, cancelling, waiting

TEST_F(HttpTest, ManyRequestsRunAtOnce) {
  constexpr int kCount = 48;
  std::vector<std::shared_ptr<Request>> requests;
  for (int i = 0; i < kCount; ++i) {
    const std::string path = "many/" + std::to_string(i) + ".bytes";
    // Sizes run from 20000 to 67000 bytes and the seed differs too, so bodies mixed up between
    // requests cannot match.
    cdn.Put(path, Pattern(20000 + static_cast<size_t>(i) * 1000, static_cast<unsigned>(i)));
    // Delaying every second answer makes requests finish in a different order from the one they
    // started in.
    if (i % 2 == 0) cdn.SetFault(path, Fault::Delay(200ms));
    requests.push_back(client.Get(cdn.Url(path)));
  }
  requests.push_back(client.Get(cdn.Url("many/missing")));
  // Counted before the first Pump: all 49 requests, the one for the missing file included, are in
  // flight as soon as Get returns.
  EXPECT_EQ(client.InFlight(), requests.size());
  DriveAll(requests);
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(requests[i]->result(), Result::Success) << i << ": " << requests[i]->detail();
    EXPECT_TRUE(AsString(requests[i]->body()) == Pattern(20000 + static_cast<size_t>(i) * 1000, static_cast<unsigned>(i)))
        << i;
  }
  EXPECT_EQ(requests.back()->result(), Result::ProtocolError);
  EXPECT_EQ(client.InFlight(), 0u);
}

// Dropping the last reference cancels a request in any of three states: queued, waiting for an
// answer, or partway through its body. The client must stay usable afterwards.
TEST_F(HttpTest, DestroyingARequestCancelsIt) {
  cdn.Put("stalled.bytes", Pattern(100000, 6));
  cdn.Put("after.txt", "still works");
  cdn.SetFault("slow.txt", Fault::Delay(60s));
  cdn.SetFault("stalled.bytes", Fault::StallAfter(5000));
  const std::string archive = local / "app.zip";
  WriteZip(archive, {{"a.bytes", "a"}});

  auto slow = client.Get(cdn.Url("slow.txt"));          // waiting for an answer
  auto stalled = client.Get(cdn.Url("stalled.bytes"));  // in the middle of a body
  auto zipped = client.Get(archive + "!/a.bytes");      // queued for the next pump
  // Released before any Pump, so the queued read must be dropped; the count of 2 further down
  // confirms it.
  zipped.reset();
  // Waits until the CDN has seen both requests, so that the resets below cancel live transfers and
  // not ones that were never sent.
  for (auto deadline = Clock::now() + 20s;
       (cdn.RequestCount("slow.txt") == 0 || cdn.RequestCount("stalled.bytes") == 0) && Clock::now() < deadline;) {
    client.Wait(50);
    client.Pump();
  }
  // A few more rounds give the start of the stalled body time to arrive before it is cancelled.
  for (int i = 0; i < 5; ++i) {
    client.Wait(20);
    client.Pump();
  }
  EXPECT_EQ(client.InFlight(), 2u);
  slow.reset();
  stalled.reset();
  EXPECT_EQ(client.InFlight(), 0u);
  // Pumping after the cancellations must not touch the requests just destroyed.
  client.Pump();

  auto after = Fetch(cdn.Url("after.txt"));
  EXPECT_EQ(after->result(), Result::Success);
  EXPECT_EQ(AsString(after->body()), "still works");
}

TEST_F(HttpTest, ARequestMayOutliveItsClient) {
  cdn.SetFault("slow.txt", Fault::Delay(60s));
  // Declared outside the inner block so that it survives the client created there.
  std::shared_ptr<Request> orphan;
  {
    Client shortLived;
    orphan = shortLived.Get(cdn.Url("slow.txt"));
    shortLived.Pump();
  }
  // Destroying the client finishes its pending requests as connection errors, so a holder polling
  // IsDone does not wait forever.
  EXPECT_TRUE(orphan->IsDone());
  EXPECT_EQ(orphan->result(), Result::ConnectionError);
  orphan.reset();  // must not reach back into the destroyed client
}

TEST_F(HttpTest, WaitSleepsUntilThereIsActivity) {
  cdn.Put("late.txt", "late");
  cdn.SetFault("late.txt", Fault::Delay(300ms));
  auto request = client.Get(cdn.Url("late.txt"));
  const auto started = Clock::now();
  int rounds = 0;
  // The cap on rounds ends the loop if Wait returns immediately each time, and the count then
  // exposes it. The answer comes after about 300 ms, so sleeping through a whole 5-second Wait
  // would exceed the time limit below.
  while (!request->IsDone() && rounds < 1000) {
    client.Wait(5000);
    client.Pump();
    ++rounds;
  }
  EXPECT_EQ(request->result(), Result::Success);
  EXPECT_LT(rounds, 50) << "a Wait that returns at once makes a busy loop";
  EXPECT_LT(Clock::now() - started, 4500ms) << "Wait held on past the answer";

  // Nothing in flight: Wait sleeps until woken, from any thread.
  std::thread waker([this] {
    std::this_thread::sleep_for(100ms);
    client.Wake();
  });
  const auto waited = Clock::now();
  client.Wait(30000);
  EXPECT_LT(Clock::now() - waited, 10s);
  // The thread uses this fixture and has to be joined before the test ends; destroying a joinable
  // std::thread would also terminate the program.
  waker.join();
}

// [SECTION] Ranges

// Extra request headers reach the server; the final answer's headers, a 206 counted as a success
// and the part that arrived before a cut all come back. The test CDN's answers to ranges are the
// other half: the resume of large downloads is tested against them.
TEST_F(HttpTest, RangesUnderIfRangeComeBackWithTheirHeaders) {
  const std::string bytes = Pattern(300000, 8);
  cdn.Put("file.bytes", bytes);
  // A plain fetch first, to learn the validators that the If-Range rows send back.
  auto head = Fetch(cdn.Url("file.bytes"));
  const std::string etag = head->responseHeader("etag"), modified = head->responseHeader("Last-Modified");
  // A strong ETag starts with a quote. A weak one starts with W/ and cannot be used in If-Range.
  ASSERT_EQ(etag.front(), '"');
  ASSERT_FALSE(modified.empty());
  // Each row sends its headers under one fault and states which slice of the file comes back. For
  // "bytes=1000-" on 300000 bytes that is offset 1000 and 299000 bytes; "bytes=10-19" includes
  // both ends and gives 10. In the cut row the reset counts bytes sent, not file offsets, so the
  // body holds 100000 to 149999. Range has to be the first header in every row, since the check
  // against the CDN's log reads headers[0].
  struct Case {
    const char* what;
    Headers headers;
    Fault fault;
    long status;
    Result result;
    size_t first, received;  // the slice of the file the body holds
    std::string contentRange;
  } cases[] = {
      {"a range", {{"Range", "bytes=1000-"}}, {}, 206, Result::Success, 1000, 299000, "bytes 1000-299999/300000"},
      {"a closed range", {{"Range", "bytes=10-19"}}, {}, 206, Result::Success, 10, 10, "bytes 10-19/300000"},
      {"If-Range on the ETag", {{"Range", "bytes=5-"}, {"If-Range", etag}}, {}, 206, Result::Success, 5, 299995,
       "bytes 5-299999/300000"},
      {"If-Range on the date", {{"Range", "bytes=5-"}, {"If-Range", modified}}, {}, 206, Result::Success, 5, 299995,
       "bytes 5-299999/300000"},
      {"a stale If-Range: the whole file", {{"Range", "bytes=5-"}, {"If-Range", "\"old\""}}, {}, 200, Result::Success,
       0, 300000, ""},
      {"ranges ignored", {{"Range", "bytes=5-"}}, Fault::IgnoreRanges(), 200, Result::Success, 0, 300000, ""},
      {"past the end", {{"Range", "bytes=300000-"}}, {}, 416, Result::ProtocolError, 0, 0, "bytes */300000"},
      {"a cut counts the range's own bytes", {{"Range", "bytes=100000-"}}, Fault::ResetAfter(50000), 206,
       Result::DataProcessingError, 100000, 50000, "bytes 100000-299999/300000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set on every pass, even when empty, so that the previous row's fault is replaced.
    cdn.SetFault("file.bytes", c.fault);
    auto request = client.Get(cdn.Url("file.bytes"), c.headers);
    Drive(client, request);
    EXPECT_EQ(request->status(), c.status);
    EXPECT_EQ(request->result(), c.result);
    EXPECT_EQ(request->responseHeader("Content-Range"), c.contentRange);
    // A 416 carries no slice of the file, so there is nothing to compare.
    if (c.status != 416) {
      EXPECT_TRUE(AsString(request->body()) == bytes.substr(c.first, c.received));
    }
    EXPECT_EQ(cdn.Requests().back().range, c.headers[0].second) << "the header was sent";
  }
  cdn.SetFault("file.bytes", Fault::NoValidator());
  auto bare = Fetch(cdn.Url("file.bytes"));
  // A header the answer lacks reads as an empty string.
  EXPECT_EQ(bare->responseHeader("ETag"), "");
  EXPECT_EQ(bare->responseHeader("Last-Modified"), "");
  // A value that would add a header of its own is refused before anything is sent.
  const size_t sent = cdn.Requests().size();
  EXPECT_THROW(client.Get(cdn.Url("file.bytes"), Headers{{"If-Range", "\"x\"\r\nX-Evil: 1"}}), std::invalid_argument);
  // A space is not allowed in a header name.
  EXPECT_THROW(client.Get(cdn.Url("file.bytes"), Headers{{"Bad Name", "1"}}), std::invalid_argument);
  EXPECT_EQ(cdn.Requests().size(), sent);
}

// [SECTION] Trace

TEST_F(HttpTest, EachFinishedRequestEmitsATraceEvent) {
  cdn.Put("ok.txt", "12345");
  cdn.Put("cut.bytes", Pattern(5000, 7));
  cdn.SetFault("cut.bytes", Fault::ResetAfter(1000));
  const std::string traceFile = local / "trace.jsonl";
  // Opened after the files are set up and closed before reading, so the trace holds these five
  // requests and is complete when parsed. They run one at a time, which makes the order of events
  // match the table.
  trace::Open(traceFile);
  Fetch(cdn.Url("ok.txt"));
  Fetch(cdn.Url("gone.txt"));
  Fetch(cdn.Url("cut.bytes"));
  Fetch(local / "missing.bytes");
  // Without this the earlier cut would still apply to the same path. The range from 4000 of a
  // 5000-byte file then yields its full 1000 bytes, as many as the cut transfer did, so status and
  // range tell the two events apart.
  cdn.ClearFaults();
  Drive(client, client.Get(cdn.Url("cut.bytes"), Headers{{"Range", "bytes=4000-"}}));
  trace::Close();

  struct Expected { std::string url; const char* result; int32_t status; int32_t bytes; std::string range; } expected[] = {
      {cdn.Url("ok.txt"), "success", 200, 5, ""},
      {cdn.Url("gone.txt"), "protocol_error", 404, 10, ""},  // the CDN's "not found\n" page
      {cdn.Url("cut.bytes"), "data_processing_error", 200, 1000, ""},
      {local / "missing.bytes", "connection_error", 0, 0, ""},
      {cdn.Url("cut.bytes"), "success", 206, 1000, "bytes=4000-"},  // the bytes of the range, not the file
  };
  const auto events = testing::TraceReader(traceFile).Events();
  // Stops the test on a different count, because the loop indexes the table by event.
  ASSERT_EQ(events.size(), std::size(expected));
  for (size_t i = 0; i < events.size(); ++i) {
    const Expected& e = expected[i];
    const nlohmann::json& event = events[i];
    // The fallback values are ones that no row expects, so a missing key fails its check. For the
    // range this matters most: an empty fallback would hide a missing key, while "?" does not.
    EXPECT_EQ(event.value("event", ""), "request");
    EXPECT_EQ(event.value("url", ""), e.url);
    EXPECT_EQ(event.value("result", ""), e.result) << e.url;
    EXPECT_EQ(event.value("status", -1), e.status) << e.url;
    EXPECT_EQ(event.value("bytes", -1), e.bytes) << e.url;
    EXPECT_EQ(event.value("range", "?"), e.range) << e.url;
    EXPECT_GE(event.value("ms", -1.0), 0) << e.url;
  }
}

}  // namespace
}  // namespace hotshell::http
