// `hotshell serve` under many clients: 200 files of 64 KiB fetched at once from the StaticServer
// on 127.0.0.1 through libcurl multi, over at most 64 and then 200 parallel connections (each
// kept alive by the client until the round ends). Each round runs a few times; the median counts.
// Goal: 200 connections take at most 2 x the time of 64.
//
//   build/bench/bench_serve [rounds]
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/serve.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFiles = 200;
constexpr size_t kFileBytes = 64 * 1024;

size_t Discard(char*, size_t size, size_t count, void* received) {
  *static_cast<size_t*>(received) += size * count;
  return size * count;
}

// Fetches every file once over at most `connections` connections; milliseconds, or -1 on a failure.
double Round(const std::string& base, int connections) {
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(connections));
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(connections));
  std::vector<CURL*> handles;
  std::vector<std::string> urls;
  size_t received = 0;
  for (int i = 0; i < kFiles; ++i) urls.push_back(base + "f" + std::to_string(i) + ".bytes");
  const auto start = Clock::now();
  for (const std::string& url : urls) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, 60L);
    curl_multi_add_handle(multi, easy);
    handles.push_back(easy);
  }
  int running = 1;
  while (running > 0) {
    curl_multi_perform(multi, &running);
    if (running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  bool ok = received == kFiles * kFileBytes;
  for (CURL* easy : handles) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    ok = ok && status == 200;
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
  }
  curl_multi_cleanup(multi);  // closes the round's connections
  return ok ? ms : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  hotshell::testing::TempDir folder("hotshell-bench-serve");
  const std::string bytes(kFileBytes, 'x');
  for (int i = 0; i < kFiles; ++i) std::ofstream(folder / ("f" + std::to_string(i) + ".bytes"), std::ios::binary) << bytes;
  hotshell::app::StaticServer server(folder.path(), 0);
  server.Start();
  std::printf("hotshell serve: %d files of %zu KiB at once, median of %d rounds\n", kFiles, kFileBytes / 1024, rounds);
  double at64 = 0;
  for (const int connections : {64, 200}) {
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
      const double t = Round(server.BaseUrl(), connections);
      if (t < 0) {
        std::fprintf(stderr, "a round over %d connections failed\n", connections);
        return 1;
      }
      ms.push_back(t);
    }
    const double m = Median(ms);
    if (connections == 64) at64 = m;
    std::printf("  %3d connections %10.1f ms", connections, m);
    if (connections == 200) std::printf("   %.2f x the 64's (goal <= 2: %s)", m / at64, m <= 2 * at64 ? "met" : "MISSED");
    std::printf("\n");
  }
  server.Stop();
  curl_global_cleanup();
  return 0;  // figures, not a test
}
