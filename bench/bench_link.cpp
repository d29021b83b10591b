// The boot across a delayed link: `hotshell run --headless` of the published sample game from
// Debian's nginx over https, exec to the trace's `game_started`, cold (an empty data folder) and
// warm (the cold boot's), at 50, 150 and 300 ms round trip, over HTTP/2 and over http/1.1.
//
// The link: two network namespaces of their own, each with a vde_switch holding a tap device,
// joined by a wirefilter that delays every frame by half the round trip each way (this kernel
// has no netem). The bench itself and everything it starts on the client side live in the client
// namespace; nginx (one process, its own configuration, a certificate of a private CA made by
// openssl here, trusted by the shell through `tls.caFile`) lives in the server namespace, on
// two addresses: HTTP/2 on one, http/1.1 only on the other.
//
// Beside each boot, its round-trip floor in the same run and namespace: libcurl's multi interface
// (what `curl --parallel` runs on), in this process, fetching what that boot fetched (its trace's
// requests) the shortest way the data allows — the configuration, then the manifest, then every
// other file at once; over HTTP/2 on one multiplexed connection, over http/1.1 on the
// configuration's connection and as many more as there are files at once, or in turn on the one
// connection where that is sooner.
//
// Goals: over HTTP/2 cold <= 1.25 x and warm <= 1.15 x the floor at each delay; http/1.1 cold
// <= 1.4 x the HTTP/2 cold at the same delay. Median of the runs.
//
// Root is needed for the namespaces; without it, or without vde2, nginx or openssl, it says so
// and exits 0. Every child is killed by the kernel when the bench dies (PR_SET_PDEATHSIG), the
// vde programs also end when their stdin closes, and the namespaces are unnamed, so they go with
// their last process: a run stopped by Ctrl-C, a failure or SIGKILL leaves nothing running.
//
//   build/bench/bench_link [--runs N] [--delays 50,150,300] [--hotshell PATH]... [--traces DIR]
//
// Given more than one executable (another build's), they boot in turns against the same link.
//
// [SECTION] Child processes
// [SECTION] The delayed link
// [SECTION] nginx and its certificate
// [SECTION] Boots and floors
// [SECTION] Main
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kVdeSwitch = "/usr/bin/vde_switch";
const char* const kWirefilter = "/usr/bin/wirefilter";
const char* const kNginx = "/usr/sbin/nginx";
const char* const kOpenssl = "/usr/bin/openssl";
const char* const kIp = "/sbin/ip";

// The client's address and the server's two: HTTP/2 and http/1.1 only.
const char* const kClientIp = "10.0.0.1";
const char* const kHttp2Ip = "10.0.0.2";
const char* const kHttp1Ip = "10.0.0.3";
const char* const kClientMac = "02:00:00:00:00:01";
const char* const kServerMac = "02:00:00:00:00:02";
constexpr int kBootTimeoutMs = 60000;

// Set by SIGINT and SIGTERM; every wait checks it, so the destructors stop what was started.
volatile sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }

struct Stopped : std::runtime_error {
  Stopped() : std::runtime_error("stopped") {}
};

void CheckStop() {
  if (g_stop) throw Stopped();
}

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

std::string ReadText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Tail(const std::string& text, size_t bytes = 1500) {
  return text.size() <= bytes ? text : text.substr(text.size() - bytes);
}

// [SECTION] Child processes

struct SpawnOptions {
  int netns = -1;             // a network namespace to enter (an open descriptor of one)
  bool holdStdin = false;     // stdin a pipe this process holds: closing it ends a vde program
  std::string output = "/dev/null";  // stdout and stderr
};

// A child that dies with this process: the kernel sends it SIGKILL when the bench goes, however
// it goes; the destructor ends it earlier with SIGTERM.
class Child {
 public:
  Child(const std::vector<std::string>& args, const SpawnOptions& o) {
    int stdinPipe[2] = {-1, -1};
    if (o.holdStdin && pipe2(stdinPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> argv;  // made before the fork, so the child only calls the system
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    _pid = fork();
    if (_pid < 0) throw std::runtime_error("fork failed");
    if (_pid == 0) Exec(argv, o, parent, stdinPipe[0]);
    if (o.holdStdin) close(stdinPipe[0]);
    _stdin = stdinPipe[1];
  }
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return _pid; }
  bool Running() {
    if (_pid <= 0) return false;
    int status = 0;
    if (waitpid(_pid, &status, WNOHANG) != _pid) return true;
    _pid = -1, _status = status;
    return false;
  }
  // Waits for the exit; the exit code, or 128 + the signal.
  int Wait() {
    if (_pid > 0) {
      while (waitpid(_pid, &_status, 0) < 0 && errno == EINTR) {
      }
      _pid = -1;
    }
    return WIFEXITED(_status) ? WEXITSTATUS(_status) : 128 + WTERMSIG(_status);
  }
  void Stop() {
    if (_stdin >= 0) close(_stdin), _stdin = -1;
    if (_pid > 0) kill(_pid, SIGTERM), Wait();
  }

 private:
  [[noreturn]] static void Exec(const std::vector<char*>& argv, const SpawnOptions& o, pid_t parent,
                                int stdinRead) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(126);  // the bench died before the line above took effect
    signal(SIGINT, SIG_IGN);              // Ctrl-C is the bench's to handle; it stops us in order
    if (o.netns >= 0 && setns(o.netns, CLONE_NEWNET) != 0) _exit(125);
    const int in = stdinRead >= 0 ? stdinRead : open("/dev/null", O_RDONLY);
    const int out = open(o.output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(in, 0), dup2(out, 1), dup2(out, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }

  pid_t _pid = -1;
  int _status = 0;
  int _stdin = -1;
};

// Runs a command to its end; its exit code. Output goes to `output`.
int Run(const std::vector<std::string>& args, int netns = -1, const std::string& output = "/dev/null") {
  SpawnOptions o;
  o.netns = netns;
  o.output = output;
  Child child(args, o);
  return child.Wait();
}

void MustRun(const std::vector<std::string>& args, int netns, const std::string& log) {
  if (Run(args, netns, log) == 0) return;
  std::string line;
  for (const std::string& a : args) line += a + " ";
  throw std::runtime_error("failed: " + line + "\n" + Tail(ReadText(log)));
}

// [SECTION] The delayed link

// Milliseconds of a TCP connect from this (the client's) namespace, or -1.
double ConnectMs(const char* ip, int port, int timeoutMs) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip, &a.sin_addr);
  const auto begin = Clock::now();
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  const double ms = MsSince(begin);
  close(s);
  return ok ? ms : -1;
}

// Two namespaces joined by two vde switches and a wirefilter between them. The bench moves into
// the client namespace; the server's is entered through `serverNs`.
class DelayedLink {
 public:
  DelayedLink(const std::string& dir, const std::string& log) : _dir(dir), _log(log) {
    // The server's namespace is made first and kept by a descriptor; the second is the client's.
    if (unshare(CLONE_NEWNET) != 0) throw std::runtime_error("cannot make a network namespace");
    _serverNs = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (_serverNs < 0 || unshare(CLONE_NEWNET) != 0) throw std::runtime_error("cannot make a network namespace");
    SpawnOptions client;
    client.holdStdin = true;
    client.output = log;
    _clientSwitch = std::make_unique<Child>(
        std::vector<std::string>{kVdeSwitch, "-t", "tapc", "-s", dir + "/client.switch"}, client);
    SpawnOptions server = client;
    server.netns = _serverNs;
    _serverSwitch = std::make_unique<Child>(
        std::vector<std::string>{kVdeSwitch, "-t", "taps", "-s", dir + "/server.switch"}, server);
    // Each switch makes its tap once it runs; fixed hardware addresses and permanent neighbours
    // keep address resolution off the measured round trips.
    WaitFor("tapc", -1);
    WaitFor("taps", _serverNs);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {kIp, "link", "set", "lo", "up"},
             {kIp, "link", "set", "tapc", "address", kClientMac},
             {kIp, "addr", "add", std::string(kClientIp) + "/24", "dev", "tapc"},
             {kIp, "link", "set", "tapc", "up"},
             {kIp, "neigh", "replace", kHttp2Ip, "lladdr", kServerMac, "dev", "tapc", "nud", "permanent"},
             {kIp, "neigh", "replace", kHttp1Ip, "lladdr", kServerMac, "dev", "tapc", "nud", "permanent"}})
      MustRun(args, -1, log);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {kIp, "link", "set", "lo", "up"},
             {kIp, "link", "set", "taps", "address", kServerMac},
             {kIp, "addr", "add", std::string(kHttp2Ip) + "/24", "dev", "taps"},
             {kIp, "addr", "add", std::string(kHttp1Ip) + "/24", "dev", "taps"},
             {kIp, "link", "set", "taps", "up"},
             {kIp, "neigh", "replace", kClientIp, "lladdr", kClientMac, "dev", "taps", "nud", "permanent"}})
      MustRun(args, _serverNs, log);
  }
  ~DelayedLink() {
    _filter.reset();  // before the switches: a wirefilter whose switch is gone spins
    _clientSwitch.reset();
    _serverSwitch.reset();
    if (_serverNs >= 0) close(_serverNs);
  }

  int serverNs() const { return _serverNs; }

  // A new wirefilter delaying each direction by half the round trip.
  void SetRoundTrip(int ms) {
    _filter.reset();
    SpawnOptions o;
    o.holdStdin = true;
    o.output = _log;
    _filter = std::make_unique<Child>(std::vector<std::string>{kWirefilter, "-v",
                                                               _dir + "/client.switch:" + _dir + "/server.switch",
                                                               "-d", std::to_string(ms / 2)},
                                      o);
  }

  // The round trip a TCP connect to the server sees (median of a few), once something listens.
  // The first connect waits for a new wirefilter to join the switches and does not count.
  double MeasuredRoundTrip(const char* ip, int port) {
    for (int i = 0; i < 50 && ConnectMs(ip, port, 5000) < 0; ++i) CheckStop();
    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
      CheckStop();
      const double one = ConnectMs(ip, port, 5000);
      if (one >= 0) ms.push_back(one);
    }
    return Median(ms);
  }

 private:
  void WaitFor(const std::string& tap, int netns) {
    for (int i = 0; i < 500; ++i) {
      CheckStop();
      if (Run({kIp, "link", "show", tap}, netns) == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("vde_switch made no " + tap + " device:\n" + Tail(ReadText(_log)));
  }

  std::string _dir, _log;
  std::unique_ptr<Child> _serverSwitch, _clientSwitch, _filter;
  int _serverNs = -1;
};

// [SECTION] nginx and its certificate

// A CA of our own and a certificate for the server's two addresses signed by it.
std::string MakeCertificates(const std::string& dir, const std::string& log) {
  std::ofstream(dir + "/ext") << "subjectAltName=IP:" << kHttp2Ip << ",IP:" << kHttp1Ip << "\n";
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  auto with = [&](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), ec.begin(), ec.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  MustRun(with({kOpenssl, "req", "-x509"}, {"-keyout", dir + "/ca.key", "-out", dir + "/ca.pem", "-days", "2",
                                            "-subj", "/CN=Bench-CA"}),
          -1, log);
  MustRun(with({kOpenssl, "req"},
               {"-keyout", dir + "/server.key", "-out", dir + "/server.csr", "-subj", std::string("/CN=") + kHttp2Ip}),
          -1, log);
  MustRun({kOpenssl, "x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key",
           "-CAcreateserial", "-days", "2", "-extfile", dir + "/ext", "-out", dir + "/server.pem"},
          -1, log);
  return dir + "/ca.pem";
}

// Debian's nginx in the server namespace, one process in the foreground: HTTP/2 (and http/1.1
// for clients that ask) on one address, http/1.1 only on the other, each serving its CDN folder.
std::unique_ptr<Child> StartNginx(const std::string& dir, int netns, const std::string& http2Root,
                                  const std::string& http1Root) {
  std::ostringstream conf;
  conf << "user root root;\ndaemon off;\nmaster_process off;\nworker_processes 1;\n"  // its files are root's
       << "error_log " << dir << "/nginx-error.log warn;\npid " << dir << "/nginx.pid;\n"
       << "events { worker_connections 512; }\n"
       << "http {\n  access_log off;\n  sendfile on;\n  tcp_nodelay on;\n  keepalive_timeout 60;\n"
       << "  client_body_temp_path " << dir << "/body;\n  proxy_temp_path " << dir << "/proxy;\n"
       << "  fastcgi_temp_path " << dir << "/fastcgi;\n  uwsgi_temp_path " << dir << "/uwsgi;\n"
       << "  scgi_temp_path " << dir << "/scgi;\n"
       << "  types { application/json json; image/png png; }\n  default_type application/octet-stream;\n"
       << "  ssl_certificate " << dir << "/server.pem;\n  ssl_certificate_key " << dir << "/server.key;\n"
       << "  ssl_protocols TLSv1.2 TLSv1.3;\n"
       << "  server { listen " << kHttp2Ip << ":443 ssl http2; root " << http2Root << "; }\n"
       << "  server { listen " << kHttp1Ip << ":443 ssl; root " << http1Root << "; }\n}\n";
  std::ofstream(dir + "/nginx.conf") << conf.str();
  SpawnOptions o;
  o.netns = netns;
  o.output = dir + "/nginx-error.log";
  return std::make_unique<Child>(std::vector<std::string>{kNginx, "-p", dir, "-c", dir + "/nginx.conf", "-e",
                                                          dir + "/nginx-error.log"},
                                 o);
}

// [SECTION] Boots and floors

struct Boot {
  double ms = -1;                  // exec to game_started
  std::vector<std::string> urls;   // what it requested, in order
};

// The network requests of a trace, in the order they finished.
std::vector<std::string> RequestedUrls(const std::string& trace) {
  std::vector<std::string> urls;
  std::istringstream lines(ReadText(trace));
  for (std::string line; std::getline(lines, line);) {
    const json event = json::parse(line, nullptr, false);
    if (!event.is_object() || event.value("event", "") != "request") continue;
    const std::string url = event.value("url", "");
    if (url.starts_with("https://") || url.starts_with("http://")) urls.push_back(url);  // not package reads
  }
  return urls;
}

// One boot in a child process, read off its trace as it is written (each line is flushed).
Boot RunBoot(const std::string& binary, const std::string& resources, const std::string& cdn,
             const std::string& package, const std::string& data, const std::string& trace, const std::string& log) {
  std::remove(trace.c_str());
  std::remove(log.c_str());
  SpawnOptions o;
  o.output = log;
  const auto begin = Clock::now();
  Child shell({binary, "run", "--headless", "--resources", resources, "--cdn", cdn, "--package", package, "--data",
               data, "--trace", trace, "--seconds", std::to_string(kBootTimeoutMs / 1000)},
              o);
  Boot boot;
  size_t offset = 0;
  while (boot.ms < 0 && MsSince(begin) < kBootTimeoutMs && shell.Running()) {
    CheckStop();
    std::ifstream in(trace);
    in.seekg(static_cast<std::streamoff>(offset));
    const std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    offset += chunk.size();
    if (chunk.find("\"game_started\"") != std::string::npos) boot.ms = MsSince(begin);
    else std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  const bool exited = !shell.Running();
  shell.Stop();
  if (boot.ms < 0) {
    std::string why = binary;
    if (exited) why += " exited with ", why += std::to_string(shell.Wait());
    else why += " timed out";
    throw std::runtime_error(why + " before the game root started; its output:\n" + Tail(ReadText(log)));
  }
  boot.urls = RequestedUrls(trace);
  return boot;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// Fetches the URLs at once on `multi`; throws when one failed or answered other than 200.
void FetchAtOnce(CURLM* multi, const std::vector<std::string>& urls, const std::string& caFile, bool http2) {
  std::vector<CURL*> handles;
  for (const std::string& url : urls) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(kBootTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, http2 ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, http2 ? 1L : 0L);  // wait to share the one connection
    curl_multi_add_handle(multi, easy);
    handles.push_back(easy);
  }
  int running = 1;
  while (running > 0) {
    CheckStop();
    curl_multi_perform(multi, &running);
    if (running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  std::string failed;
  for (size_t i = 0; i < handles.size(); ++i) {
    long status = 0;
    curl_easy_getinfo(handles[i], CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) failed += " " + urls[i] + " (" + std::to_string(status) + ")";
    curl_multi_remove_handle(multi, handles[i]);
    curl_easy_cleanup(handles[i]);
  }
  if (!failed.empty()) throw std::runtime_error("the floor's fetches failed:" + failed);
}

bool IsConfiguration(const std::string& url) { return url.ends_with("/GameConf/hotUpdateConf.json"); }
bool IsManifest(const std::string& url) { return url.find("/HotUpdate/dll_") != std::string::npos; }

// The configuration, then the manifest, then the rest at once (or, `inTurn`, one after another
// on the same connection), from a fresh connection as a fresh shell has; milliseconds.
double FetchChain(const std::vector<std::vector<std::string>>& groups, const std::string& caFile, bool http2,
                  bool inTurn) {
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, http2 ? CURLPIPE_MULTIPLEX : CURLPIPE_NOTHING);
  const auto begin = Clock::now();
  try {
    for (const std::vector<std::string>& group : groups) {
      if (!inTurn && !group.empty()) FetchAtOnce(multi, group, caFile, http2);
      if (inTurn)
        for (const std::string& url : group) FetchAtOnce(multi, {url}, caFile, http2);
    }
  } catch (...) {
    curl_multi_cleanup(multi);
    throw;
  }
  const double ms = MsSince(begin);
  curl_multi_cleanup(multi);
  return ms;
}

// The round-trip floor of a boot's requests: the configuration, then the manifest (when the boot
// fetched one), then everything else at once; each URL once, however often the boot asked. Over
// http/1.1 a new connection costs two round trips before its request, so a few files go sooner
// in turn on the kept-alive one: that floor is the shorter of the two ways.
double Floor(const std::vector<std::string>& bootUrls, const std::string& caFile, bool http2) {
  std::vector<std::vector<std::string>> groups(3);  // configuration, manifest, the rest
  for (const std::string& url : bootUrls) {
    auto& group = groups[IsConfiguration(url) ? 0 : IsManifest(url) ? 1 : 2];
    if (std::find(group.begin(), group.end(), url) == group.end()) group.push_back(url);
  }
  const double atOnce = FetchChain(groups, caFile, http2, false);
  return http2 ? atOnce : std::min(atOnce, FetchChain(groups, caFile, http2, true));
}

// One protocol's server: its address and what was published for it.
struct Site {
  const char* name;
  bool http2;
  const char* ip;
  std::string out;  // the publish folder: cdn/ and package/
  std::string cdn;  // the CDN base URL a run is given
};

struct Samples {
  std::vector<double> cold, warm, coldFloor, warmFloor;
  std::vector<std::string> coldUrls, warmUrls;  // the last run's
};

// Publishes the sample game for a base URL; the CDN base URL of its release folder.
std::string Publish(const std::string& binary, const std::string& out, const std::string& base,
                    const std::string& log) {
  MustRun({binary, "publish", HOTSHELL_SAMPLE_GAME, "--out", out, "--base-url", base}, -1, log);
  for (const auto& e : fs::directory_iterator(out + "/cdn"))
    if (e.is_directory()) return base + e.path().filename().string() + "/";
  throw std::runtime_error("the publish wrote no release folder under " + out + "/cdn");
}

// The shipped resources with the bench's CA trusted through tls.caFile.
std::string ResourcesTrusting(const std::string& caFile, const std::string& dir) {
  fs::copy(HOTSHELL_SOURCE_RESOURCES, dir, fs::copy_options::recursive);
  fs::copy_file(caFile, dir + "/bench-ca.pem");
  json app = json::parse(ReadText(dir + "/app.json"));
  app["tls"]["caFile"] = "bench-ca.pem";
  std::ofstream(dir + "/app.json") << app.dump(2);
  return dir;
}

// [SECTION] Main

struct Options {
  int runs = 3;
  std::vector<int> delays = {50, 150, 300};
  std::vector<std::string> binaries;  // none named: this build's
  std::string traces;                 // a folder that keeps each boot's trace
};

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: bench_link [--runs N] [--delays MS,MS,...] [--hotshell PATH]... [--traces DIR]\n"
               "  The sample game's cold and warm boots from nginx over a delayed link between two network\n"
               "  namespaces (https, HTTP/2 and http/1.1), each beside the round-trip floor libcurl achieves\n"
               "  in the same namespace. Needs root, vde2, nginx and openssl; skips (exit 0) without them.\n"
               "  --runs N        boots of each kind per delay; the median counts (default 3)\n"
               "  --delays LIST   round trips in ms (default 50,150,300)\n"
               "  --hotshell PATH the executable to measure (default %s); given more than once, they\n"
               "                  boot in turns and each gets its tables (the first one publishes)\n"
               "  --traces DIR    keep each boot's trace there as [EXE-]PROTOCOL-RTT-RUN-cold|warm.jsonl\n",
               HOTSHELL_BINARY);
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      std::exit(0);
    } else if (arg == "--runs" && hasValue) {
      o.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--hotshell" && hasValue) {
      o.binaries.push_back(argv[++i]);
    } else if (arg == "--traces" && hasValue) {
      o.traces = argv[++i];
      fs::create_directories(o.traces);
    } else if (arg == "--delays" && hasValue) {
      o.delays.clear();
      std::istringstream list(argv[++i]);
      for (std::string ms; std::getline(list, ms, ',');)
        if (std::atoi(ms.c_str()) > 0) o.delays.push_back(std::atoi(ms.c_str()));
      if (o.delays.empty()) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (o.binaries.empty()) o.binaries.push_back(HOTSHELL_BINARY);
  return o;
}

// Why the bench cannot run here, or empty.
std::string WhyNot() {
  if (geteuid() != 0) return "needs root for its network namespaces (CI runs as root)";
  for (const char* tool : {kVdeSwitch, kWirefilter})
    if (access(tool, X_OK) != 0) return std::string(tool) + " is missing (scripts/install-deps installs vde2)";
  if (access(kNginx, X_OK) != 0) return "nginx is missing (scripts/install-deps installs nginx-light)";
  if (access(kOpenssl, X_OK) != 0) return "openssl is missing (scripts/install-deps installs it)";
  if (access(kIp, X_OK) != 0) return "ip (iproute2) is missing";
  if (access("/dev/net/tun", R_OK | W_OK) != 0) return "no /dev/net/tun for the tap devices";
  if (const pid_t probe = fork(); probe == 0) {
    _exit(unshare(CLONE_NEWNET) == 0 ? 0 : 1);
  } else if (int status = 0; probe < 0 || waitpid(probe, &status, 0) != probe || status != 0) {
    return "this root may not make network namespaces (unshare refused)";
  }
  hotshell::testing::TempDir scratch("hotshell-bench-link");
  if (Run({kNginx, "-V"}, -1, scratch / "nginx-V") != 0) return "nginx does not start";
  if (ReadText(scratch / "nginx-V").find("--with-http_v2_module") == std::string::npos)
    return "this nginx has no HTTP/2 (http_v2_module)";
  return {};
}

// Everything a boot needs: the two published sites, the CA, the resources trusting it, the link
// and nginx on its far side.
class Rig {
 public:
  explicit Rig(const std::string& publisher) : _dir(_scratch.path()), _log(_dir + "/setup.log") {
    sites = {{"HTTP/2", true, kHttp2Ip, _dir + "/h2", {}}, {"http/1.1", false, kHttp1Ip, _dir + "/h1", {}}};
    for (Site& site : sites) site.cdn = Publish(publisher, site.out, std::string("https://") + site.ip + "/", _log);
    caFile = MakeCertificates(_dir, _log);
    resources = ResourcesTrusting(caFile, _dir + "/resources");
    link = std::make_unique<DelayedLink>(_dir, _log);
    link->SetRoundTrip(0);
    _nginx = StartNginx(_dir, link->serverNs(), sites[0].out + "/cdn", sites[1].out + "/cdn");
    for (int i = 0; ConnectMs(kHttp2Ip, 443, 200) < 0 || ConnectMs(kHttp1Ip, 443, 200) < 0; ++i) {
      CheckStop();
      if (!_nginx->Running() || i > 300)
        throw std::runtime_error("nginx did not start:\n" + Tail(ReadText(_dir + "/nginx-error.log")));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // A cold boot and a warm one of `binary` from the site, each with its floor.
  void Measure(const std::string& binary, const Site& site, const std::string& keep, Samples& s) {
    const std::string data = _dir + "/data", trace = _dir + "/trace.jsonl", runLog = _dir + "/run.log";
    fs::remove_all(data);
    for (bool cold : {true, false}) {
      const Boot boot = RunBoot(binary, resources, site.cdn, site.out + "/package", data, trace, runLog);
      if (!keep.empty())
        fs::copy_file(trace, keep + (cold ? "-cold.jsonl" : "-warm.jsonl"), fs::copy_options::overwrite_existing);
      const double floor = Floor(boot.urls, caFile, site.http2);
      (cold ? s.cold : s.warm).push_back(boot.ms);
      (cold ? s.coldFloor : s.warmFloor).push_back(floor);
      (cold ? s.coldUrls : s.warmUrls) = boot.urls;
    }
  }

 private:
  hotshell::testing::TempDir _scratch{"hotshell-bench-link"};
  std::string _dir, _log;

 public:
  std::vector<Site> sites;
  std::string caFile, resources;
  std::unique_ptr<DelayedLink> link;

 private:
  std::unique_ptr<Child> _nginx;  // declared last, so stopped before the link and the folder go
};

const char* Verdict(double ratio, double goal) { return ratio <= goal ? "met" : "MISSED"; }

// One executable's samples: per site name, per round trip.
using Figures = std::map<std::string, std::map<int, Samples>>;

void PrintTable(const Site& site, const std::vector<int>& delays, const std::map<int, double>& measuredRtt,
                const std::map<int, Samples>& samples) {
  std::printf("\n  %s (%s); ms, median\n", site.name, site.ip);
  std::printf("  %-6s %-8s %7s %7s %6s %-7s %7s %7s %6s %-7s %s\n", "rtt", "measured", "cold", "floor", "ratio",
              site.http2 ? "<=1.25" : "", "warm", "floor", "ratio", site.http2 ? "<=1.15" : "", "requests cold/warm");
  for (int delay : delays) {
    const Samples& s = samples.at(delay);
    const double cold = Median(s.cold), coldFloor = Median(s.coldFloor);
    const double warm = Median(s.warm), warmFloor = Median(s.warmFloor);
    std::printf("  %-6d %-8.1f %7.0f %7.0f %6.2f %-7s %7.0f %7.0f %6.2f %-7s %zu / %zu\n", delay,
                measuredRtt.at(delay), cold, coldFloor, cold / coldFloor,
                site.http2 ? Verdict(cold / coldFloor, 1.25) : "", warm, warmFloor, warm / warmFloor,
                site.http2 ? Verdict(warm / warmFloor, 1.15) : "", s.coldUrls.size(), s.warmUrls.size());
  }
  const Samples& last = samples.at(delays.back());
  for (const auto& [kind, urls] : {std::pair{"cold", &last.coldUrls}, std::pair{"warm", &last.warmUrls}}) {
    std::printf("  the %s boot's requests, in the order they finished:\n", kind);
    for (const std::string& url : *urls) std::printf("    %s\n", url.substr(site.cdn.size()).c_str());
  }
}

void PrintFigures(const std::string& binary, const std::vector<Site>& sites, const std::vector<int>& delays,
                  const std::map<int, double>& measured, Figures& figures) {
  std::printf("\n== %s\n", binary.c_str());
  for (const Site& site : sites) PrintTable(site, delays, measured, figures[site.name]);
  std::printf("\n  http/1.1 cold / HTTP/2 cold (goal <= 1.4)\n");
  for (int delay : delays) {
    const double ratio = Median(figures["http/1.1"][delay].cold) / Median(figures["HTTP/2"][delay].cold);
    std::printf("  %-6d %6.2f %s\n", delay, ratio, Verdict(ratio, 1.4));
  }
}

int Bench(const Options& o) {
  Rig rig(o.binaries.front());
  std::printf("bench_link: hotshell run --headless of the published sample game from nginx over https across a\n"
              "delayed link between two network namespaces (vde_switch + wirefilter); exec to game_started,\n"
              "cold (empty data folder) and warm; floor: libcurl in the same namespace, configuration ->\n"
              "manifest -> every other file at once. Median of %d runs.\n",
              o.runs);
  std::fflush(stdout);
  std::map<int, double> measured;
  std::vector<Figures> all(o.binaries.size());
  for (int delay : o.delays) {
    rig.link->SetRoundTrip(delay);
    measured[delay] = rig.link->MeasuredRoundTrip(kHttp2Ip, 443);
    for (int run = 0; run < o.runs; ++run)
      for (const Site& site : rig.sites)
        for (size_t b = 0; b < o.binaries.size(); ++b) {  // in turns, so a change of load hits each alike
          std::string keep;
          if (!o.traces.empty())
            keep = o.traces + "/" + (o.binaries.size() > 1 ? std::to_string(b + 1) + "-" : "") +
                   (site.http2 ? "h2-" : "h1-") + std::to_string(delay) + "-" + std::to_string(run);
          rig.Measure(o.binaries[b], site, keep, all[b][site.name][delay]);
        }
    std::fprintf(stderr, "  %d ms done\n", delay);
  }
  for (size_t b = 0; b < o.binaries.size(); ++b) PrintFigures(o.binaries[b], rig.sites, o.delays, measured, all[b]);
  return 0;  // figures, not a test
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    Usage(stderr);
    return 2;
  }
  if (const std::string why = WhyNot(); !why.empty()) {
    std::printf("bench_link: skipped: %s\n", why.c_str());
    return 0;
  }
  for (const std::string& binary : options->binaries)
    if (access(binary.c_str(), X_OK) != 0) {
      std::fprintf(stderr, "bench_link: %s is not an executable\n", binary.c_str());
      return 1;
    }
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  try {
    return Bench(*options);
  } catch (const Stopped&) {
    std::fprintf(stderr, "bench_link: stopped; everything it started is stopped\n");
    return 130;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_link: %s\n", e.what());
    return 1;
  }
}
