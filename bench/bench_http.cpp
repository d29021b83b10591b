// Throughput of parallel downloads: 64 files of 1 MiB fetched at once from the loopback test CDN,
// through http.h and through the curl command-line tool (--parallel --parallel-max 64, bodies to
// /dev/null). Each side runs a few rounds; the best round counts. Goal: ours/curl >= 0.9.
//
//   build/bench/bench_http [rounds]
#include <sys/wait.h>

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

double CurlOnce(const std::string& command) {
  const auto started = Clock::now();
  const int status = std::system(command.c_str());
  const double seconds = Seconds(Clock::now() - started);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "curl failed (status %d): %s\n", status, command.c_str());
    std::exit(1);
  }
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
  if (std::system("curl --version >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "the curl tool is not installed\n");
    return 1;
  }

  TestCdn::Options options;
  options.threads = kFiles + 8;
  TestCdn cdn(options);
  std::string body(kFileSize, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::vector<std::string> urls;
  std::string command = "curl --silent --show-error --no-progress-meter --fail --parallel --parallel-max " + std::to_string(kFiles);
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = "bench/" + std::to_string(i) + ".bin";
    body[0] = static_cast<char>(i);
    cdn.Put(path, body);
    urls.push_back(cdn.Url(path));
    command += " -o /dev/null " + urls.back();
  }

  OursOnce(urls);  // warm-up: page cache, allocator, server threads
  CurlOnce(command);
  std::vector<double> ours, curl;
  for (int r = 0; r < rounds; ++r) {  // interleaved, so a noisy moment hits both sides
    ours.push_back(OursOnce(urls));
    curl.push_back(CurlOnce(command));
  }

  std::printf("%d parallel downloads of %zu KiB from %s, %d rounds\n", kFiles, kFileSize / 1024,
              cdn.BaseUrl().c_str(), rounds);
  Report("ours", ours);
  Report("curl", curl);
  const double bestOurs = kFiles * kFileSize / kMiB / *std::min_element(ours.begin(), ours.end());
  const double bestCurl = kFiles * kFileSize / kMiB / *std::min_element(curl.begin(), curl.end());
  std::printf("best: ours %.1f MiB/s, curl %.1f MiB/s, ours/curl %.2f (goal >= 0.90)\n", bestOurs, bestCurl,
              bestOurs / bestCurl);
  return 0;
}
