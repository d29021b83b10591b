/*
 * Runs a real nginx for a test: it writes a configuration into the server's own directory, forks
 * nginx on a loopback port and waits until that port accepts connections. Start makes up to three
 * attempts through Launch, each with a newly picked port, and returns null with the reason in
 * whyNot if none succeeds. The returned object owns the child process through _pid, and its
 * destructor stops and reaps it. BaseUrl is built from the port and TLS choice of the last launch.
 */
#include "realworld/nginx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace hotshell::testing {
namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

// A port the kernel has just handed out and taken back: free unless another test grabs it first,
// which Start survives by trying again.
int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0, which asks the kernel to pick a free one at bind; getsockname then
  // reads the choice back. If either call fails, the result stays 0.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

bool Accepts(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// A file that cannot be opened gives an empty string, so a missing log leaves just the prefix in
// whyNot.
std::string ReadText(const std::string& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::unique_ptr<NginxServer> NginxServer::Start(const NginxSite& site, std::string& whyNot) {
  if (access(kNginx, X_OK) != 0) {
    whyNot = "nginx is not installed (scripts/install-deps installs it)";
    return nullptr;
  }
  std::unique_ptr<NginxServer> server(new NginxServer());
  // Each attempt reuses the same directory and overwrites the configuration; whyNot keeps the
  // reason of the last one.
  for (int attempt = 0; attempt < 3; ++attempt)
    if (server->Launch(site, whyNot)) return server;
  return nullptr;
}

bool NginxServer::Launch(const NginxSite& site, std::string& whyNot) {
  _port = FreePort();
  _tls = !site.certificate.empty();
  const std::string& d = _dir.path();
  std::ostringstream conf;
  // Keeps nginx in the foreground as a single process, so the forked child is the server itself.
  // As a daemon it would leave that child at once, and the wait below would take it for a failed
  // start.
  conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
       << "error_log " << d << "/error.log warn;\npid " << d << "/nginx.pid;\n"
       << "events { worker_connections 64; }\n"
       << "http {\n  access_log off;\n"
       << "  client_body_temp_path " << d << "/body;\n  proxy_temp_path " << d << "/proxy;\n"
       << "  fastcgi_temp_path " << d << "/fastcgi;\n  uwsgi_temp_path " << d << "/uwsgi;\n"
       << "  scgi_temp_path " << d << "/scgi;\n"
       << "  types { application/json json; image/png png; }\n  default_type application/octet-stream;\n"
       << "  " << site.http << "\n"
       << "  server {\n    listen 127.0.0.1:" << _port << (_tls ? " ssl http2" : "") << ";\n"
       << "    root " << site.root << ";\n";
  if (_tls)
    conf << "    ssl_certificate " << site.certificate << ";\n    ssl_certificate_key " << site.key << ";\n"
         << "    ssl_protocols TLSv1.2 TLSv1.3;\n";
  conf << "    " << site.directives << "\n  }\n}\n";
  const std::string file = d + "/nginx.conf";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the child reads it.
  std::ofstream(file) << conf.str();

  _pid = fork();
  if (_pid == 0) {
    // The -e option sets the log before the configuration is read, so a bad directive is also
    // reported in the file that whyNot quotes.
    execl(kNginx, kNginx, "-p", d.c_str(), "-c", file.c_str(), "-e", (d + "/error.log").c_str(), nullptr);
    // Reached only if execl fails. _exit skips the exit handlers and stdio buffers the child
    // copied from the test process.
    _exit(127);
  }
  for (int i = 0; i < 200; ++i) {  // up to two seconds
    if (Accepts(_port)) return true;
    int status = 0;
    if (waitpid(_pid, &status, WNOHANG) == _pid) {  // it gave up (the port was taken, a bad directive)
      // Already reaped by waitpid, so the number may be reused; -1 keeps the destructor from
      // signalling it.
      _pid = -1;
      whyNot = "nginx did not start: " + ReadText(d + "/error.log");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  whyNot = "nginx did not listen on port " + std::to_string(_port);
  // Still running but not listening: it is stopped and reaped here so that no process is left
  // behind when the next attempt forks another.
  kill(_pid, SIGTERM);
  waitpid(_pid, nullptr, 0);
  _pid = -1;
  return false;
}

NginxServer::~NginxServer() {
  // After a failed launch _pid is -1, and kill with -1 would signal every process the user may
  // signal.
  if (_pid <= 0) return;
  kill(_pid, SIGTERM);
  int status = 0;
  waitpid(_pid, &status, 0);
}

std::string NginxServer::BaseUrl() const {
  return std::string(_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(_port) + "/";
}

}  // namespace hotshell::testing
