// Throughput of parallel downloads: 64 files of 1 MiB fetched at once from the loopback test CDN,
// through http.h and, as the floor, through libcurl's multi interface in this process with
// nothing around it (one handle a file, each body appended to a buffer reserved for it, as
// http.h keeps bodies). Each side runs a few rounds; the best round counts. Goal: ours/floor >= 0.9.
//
//   build/bench/bench_http [rounds]
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "services/http.h"
#include "support/test_cdn.h"

namespace {

using Clock = std::chrono::steady_clock;
using hotshell::testing::TestCdn;
namespace http = hotshell::http;

constexpr int kFiles = 64;
constexpr size_t kFileSize = size_t{1} << 20;
constexpr double kMiB = 1024.0 * 1024.0;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One round through our client: a fresh client, like a fresh curl process, so both sides open
// their connections inside the timed span.
double OursOnce(const std::vector<std::string>& urls) {
  http::Client client;
  const auto started = Clock::now();
  std::vector<std::shared_ptr<http::Request>> requests;
  requests.reserve(urls.size());
  for (const std::string& url : urls) requests.push_back(client.Get(url));
  while (client.InFlight() > 0) {
    client.Wait(100);
    client.Pump();
  }
  const double seconds = Seconds(Clock::now() - started);
  for (const auto& request : requests) {
    if (request->result() != http::Result::Success || request->body().size() != kFileSize) {
      std::fprintf(stderr, "download failed: %s: %s (%zu bytes)\n", request->url().c_str(), request->error().c_str(),
                   request->body().size());
      std::exit(1);
    }
  }
  return seconds;
}

size_t Append(char* data, size_t size, size_t count, void* to) {
  static_cast<std::string*>(to)->append(data, size * count);
  return size * count;
}

// One round of the floor: a fresh multi handle, so its connections open inside the timed span.
double FloorOnce(const std::vector<std::string>& urls) {
  const auto started = Clock::now();
  CURLM* multi = curl_multi_init();
  std::vector<std::string> bodies(urls.size());
  std::vector<CURL*> handles;
  for (size_t i = 0; i < urls.size(); ++i) {
    bodies[i].reserve(kFileSize);
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, urls[i].c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bodies[i]);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 1024L * 1024);  // large reads hand loopback bodies over fastest
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_multi_add_handle(multi, easy);
    handles.push_back(easy);
  }
  for (int running = 1; running > 0;) {
    curl_multi_perform(multi, &running);
    if (running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  const double seconds = Seconds(Clock::now() - started);
  for (size_t i = 0; i < handles.size(); ++i) {
    if (bodies[i].size() != kFileSize) {
      std::fprintf(stderr, "the floor's download of %s failed\n", urls[i].c_str());
      std::exit(1);
    }
    curl_multi_remove_handle(multi, handles[i]);
    curl_easy_cleanup(handles[i]);
  }
  curl_multi_cleanup(multi);
  return seconds;
}

void Report(const char* name, const std::vector<double>& seconds) {
  std::printf("%-6s", name);
  for (double s : seconds) std::printf(" %8.1f", kFiles * kFileSize / kMiB / s);
  std::printf("   MiB/s per round\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  TestCdn::Options options;
  options.threads = kFiles + 8;
  TestCdn cdn(options);
  std::string body(kFileSize, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::vector<std::string> urls;
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = "bench/" + std::to_string(i) + ".bin";
    body[0] = static_cast<char>(i);
    cdn.Put(path, body);
    urls.push_back(cdn.Url(path));
  }

  OursOnce(urls);  // warm-up: page cache, allocator, server threads
  FloorOnce(urls);
  std::vector<double> ours, floor;
  for (int r = 0; r < rounds; ++r) {
    // Interleaved, and each side first in every other round, so neither always gets the
    // server's threads and the page cache as the other left them.
    if (r % 2 == 0) ours.push_back(OursOnce(urls));
    floor.push_back(FloorOnce(urls));
    if (r % 2 == 1) ours.push_back(OursOnce(urls));
  }

  std::printf("%d parallel downloads of %zu KiB from %s, %d rounds\n", kFiles, kFileSize / 1024,
              cdn.BaseUrl().c_str(), rounds);
  Report("ours", ours);
  Report("floor", floor);
  const double bestOurs = kFiles * kFileSize / kMiB / *std::min_element(ours.begin(), ours.end());
  const double bestFloor = kFiles * kFileSize / kMiB / *std::min_element(floor.begin(), floor.end());
  std::printf("best: ours %.1f MiB/s, floor %.1f MiB/s, ours/floor %.2f (goal >= 0.90: %s)\n", bestOurs, bestFloor,
              bestOurs / bestFloor, bestOurs >= 0.9 * bestFloor ? "met" : "MISSED");
  return 0;
}
