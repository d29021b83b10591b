// `hotshell serve` under many clients, beside Debian's nginx serving the same folder when it is
// installed (started here on a free loopback port with a config of its own, stopped at the end):
//   - 200 files of 64 KiB fetched at once through libcurl multi over at most 64 and then 200
//     parallel connections (each kept alive by the client until the round ends); requests/s;
//   - one 64 MiB file fetched by 4 clients at once: MB/s, and the server's peak resident memory
//     growth per download (hotshell's: this process's, which is the server; nginx's workers').
// Each round runs a few times; the median counts. The client is the same single libcurl thread
// for both servers, so where it is the bottleneck both ratios lean towards 1.
// Goals: 200 connections take at most 2 x the time of 64; requests/s at 200 connections and MB/s
// of the large file at least 0.7 x nginx's; at most 1 MiB held per download.
//
//   build/bench/bench_serve [rounds]
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/serve.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFiles = 200;
constexpr size_t kFileBytes = 64 * 1024;
constexpr size_t kLargeBytes = 64 * 1024 * 1024;
constexpr int kLargeClients = 4;

size_t Discard(char*, size_t size, size_t count, void* received) {
  *static_cast<size_t*>(received) += size * count;
  return size * count;
}

// Fetches every URL once over at most `connections` connections; milliseconds, or -1 when a
// fetch failed or brought other than `bytesEach` bytes.
double Round(const std::vector<std::string>& urls, int connections, size_t bytesEach) {
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(connections));
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(connections));
  std::vector<CURL*> handles;
  size_t received = 0;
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
  bool ok = received == urls.size() * bytesEach;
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

// Peak resident memory (VmHWM) of a process in KiB; writing 5 to clear_refs starts it anew.
long PeakKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}
void ResetPeak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      found.push_back(std::atoi(name.c_str()));
  }
  return found;
}

// Debian's nginx on a free loopback port, serving `root`, as a child of this process.
class Nginx {
 public:
  Nginx(const std::string& root, const std::string& scratch) {
    const int port = FreePort();
    const std::string config = scratch + "/nginx.conf";
    std::ofstream(config) << (geteuid() == 0 ? "user root;\n" : "") << "daemon off;\nworker_processes auto;\n"
                          << "pid " << scratch << "/nginx.pid;\nerror_log " << scratch << "/error.log;\n"
                          << "events { worker_connections 1024; }\n"
                          << "http {\n  access_log off;\n  sendfile on;\n  keepalive_timeout 1;\n"
                          << "  keepalive_requests 1000;\n  client_body_temp_path " << scratch << ";\n"
                          << "  proxy_temp_path " << scratch << ";\n  fastcgi_temp_path " << scratch << ";\n"
                          << "  uwsgi_temp_path " << scratch << ";\n  scgi_temp_path " << scratch << ";\n"
                          << "  server { listen 127.0.0.1:" << port << "; root " << root << "; }\n}\n";
    std::vector<std::string> args = {"/usr/sbin/nginx", "-p", scratch, "-c", config};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) _pid = 0;
    _base = "http://127.0.0.1:" + std::to_string(port) + "/";
    for (int i = 0; i < 200 && _pid && !Answers(); ++i) {
      int status = 0;
      if (waitpid(_pid, &status, WNOHANG) == _pid) _pid = 0;  // it gave up (its error log says why)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Nginx() {
    if (!_pid) return;
    kill(_pid, SIGQUIT);
    int status = 0;
    waitpid(_pid, &status, 0);
  }
  bool running() const { return _pid != 0 && Answers(); }
  const std::string& BaseUrl() const { return _base; }
  std::vector<pid_t> Workers() const { return ChildrenOf(_pid); }

 private:
  static int FreePort() {
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool ok = bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    getsockname(sock, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    close(sock);  // free again for nginx to take
    return ok ? ntohs(address.sin_port) : 0;
  }
  bool Answers() const {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, (_base + "f0.bytes").c_str());
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 500L);
    const bool ok = curl_easy_perform(easy) == CURLE_OK;
    curl_easy_cleanup(easy);
    return ok;
  }
  pid_t _pid = 0;
  std::string _base;
};

struct Figures {
  double ms64 = -1, ms200 = -1, largeMs = -1;
  double kibPerDownload = 0;
};

// The figures of one server; `peak` reads its resident memory growth since `reset`.
std::optional<Figures> Measure(const std::string& base, int rounds, const std::function<void()>& reset,
                               const std::function<long()>& peak) {
  std::vector<std::string> small, large(kLargeClients, base + "large.bytes");
  for (int i = 0; i < kFiles; ++i) small.push_back(base + "f" + std::to_string(i) + ".bytes");
  Figures f;
  std::vector<double> ms64, ms200, msLarge, kib;
  for (int r = 0; r < rounds; ++r) {
    ms64.push_back(Round(small, 64, kFileBytes));
    ms200.push_back(Round(small, 200, kFileBytes));
    reset();
    const long before = peak();
    msLarge.push_back(Round(large, kLargeClients, kLargeBytes));
    kib.push_back(static_cast<double>(std::max(0L, peak() - before)) / kLargeClients);
    if (ms64.back() < 0 || ms200.back() < 0 || msLarge.back() < 0) return std::nullopt;
  }
  f.ms64 = Median(ms64), f.ms200 = Median(ms200), f.largeMs = Median(msLarge), f.kibPerDownload = Median(kib);
  return f;
}

double RequestsPerSecond(double ms) { return kFiles * 1000.0 / ms; }
double MegabytesPerSecond(double ms) { return kLargeClients * (kLargeBytes / 1e6) * 1000.0 / ms; }

void Print(const char* who, const Figures& f) {
  std::printf("  %-14s %8.1f ms (64)  %8.1f ms (200) = %8.0f req/s   %8.0f MB/s   %8.0f KiB a download\n", who,
              f.ms64, f.ms200, RequestsPerSecond(f.ms200), MegabytesPerSecond(f.largeMs), f.kibPerDownload);
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  hotshell::testing::TempDir folder("hotshell-bench-serve");
  std::filesystem::create_directories(folder / "www");
  std::filesystem::create_directories(folder / "nginx");
  const std::string bytes(kFileBytes, 'x');
  for (int i = 0; i < kFiles; ++i)
    std::ofstream(folder / ("www/f" + std::to_string(i) + ".bytes"), std::ios::binary) << bytes;
  {
    std::ofstream large(folder / "www/large.bytes", std::ios::binary);
    const std::string mib(1024 * 1024, 'L');
    for (size_t i = 0; i < kLargeBytes / mib.size(); ++i) large << mib;
  }
  std::printf("%d files of %zu KiB at once over 64 and 200 connections; %d downloads of a %zu MiB file at once; "
              "median of %d rounds\n\n",
              kFiles, kFileBytes / 1024, kLargeClients, kLargeBytes >> 20, rounds);
  hotshell::app::StaticServer server(folder / "www", 0);
  server.Start();
  const pid_t self = getpid();
  const auto ours = Measure(
      server.BaseUrl(), rounds, [&] { ResetPeak(self); }, [&] { return PeakKib(self); });
  server.Stop();
  if (!ours) {
    std::fprintf(stderr, "a round against hotshell serve failed\n");
    return 1;
  }
  Print("hotshell serve", *ours);
  std::printf("\n  goal: 200 connections <= 2 x the time of 64: %s (%.2f x)\n", Verdict(ours->ms200 <= 2 * ours->ms64),
              ours->ms200 / ours->ms64);
  std::printf("  goal: at most 1 MiB held per download: %s (%.0f KiB)\n", Verdict(ours->kibPerDownload <= 1024),
              ours->kibPerDownload);
  if (!std::filesystem::exists("/usr/sbin/nginx")) {
    std::printf("  nginx is not installed (Debian's nginx package): no comparison\n");
    return 0;
  }
  Nginx nginx((folder / "www"), folder / "nginx");
  if (!nginx.running()) {
    std::printf("  nginx did not start (%s): no comparison\n", (folder / "nginx/error.log").c_str());
    return 0;
  }
  const auto theirs = Measure(
      nginx.BaseUrl(), rounds, [&] { for (pid_t w : nginx.Workers()) ResetPeak(w); },
      [&] {
        long total = 0;
        for (pid_t w : nginx.Workers()) total += PeakKib(w);
        return total;
      });
  if (!theirs) {
    std::printf("  a round against nginx failed: no comparison\n");
    return 0;
  }
  std::printf("\n");
  Print("nginx", *theirs);
  const double rps = RequestsPerSecond(ours->ms200) / RequestsPerSecond(theirs->ms200);
  const double mbps = MegabytesPerSecond(ours->largeMs) / MegabytesPerSecond(theirs->largeMs);
  std::printf("\n  goal: requests/s at 200 connections >= 0.7 x nginx's: %s (%.2f x)\n", Verdict(rps >= 0.7), rps);
  std::printf("  goal: MB/s of the large file >= 0.7 x nginx's: %s (%.2f x)\n", Verdict(mbps >= 0.7), mbps);
  curl_global_cleanup();
  return 0;  // figures, not a test
}
