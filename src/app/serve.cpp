#include "app/serve.h"

#include <httplib.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace hotshell::app {

struct StaticServer::Impl {
  httplib::Server server;
  int port = 0;
  std::thread thread;
};

StaticServer::StaticServer(const std::string& folder, int port) : _impl(std::make_unique<Impl>()) {
  if (!std::filesystem::is_directory(folder)) throw std::runtime_error("not a folder: " + folder);
  // Mounting serves only files below the folder; ".." in a request path is refused by the server.
  if (!_impl->server.set_mount_point("/", folder)) throw std::runtime_error("cannot serve " + folder);
  _impl->server.set_tcp_nodelay(true);  // small answers on a reused connection must not wait for an ACK
  _impl->server.set_file_extension_and_mimetype_mapping("json", "application/json; charset=utf-8");
  _impl->server.set_file_extension_and_mimetype_mapping("bytes", "application/octet-stream");
  _impl->server.set_file_extension_and_mimetype_mapping("bundle", "application/octet-stream");
  _impl->port = port == 0 ? _impl->server.bind_to_any_port("127.0.0.1") : port;
  if (port != 0 && !_impl->server.bind_to_port("127.0.0.1", port))
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  if (_impl->port <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
}

StaticServer::~StaticServer() { Stop(); }

std::string StaticServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(_impl->port) + "/"; }

void StaticServer::Start() {
  _impl->thread = std::thread([this] { _impl->server.listen_after_bind(); });
}

void StaticServer::Stop() {
  _impl->server.stop();
  if (_impl->thread.joinable()) _impl->thread.join();
}

namespace {
std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }
}  // namespace

int Serve(const std::string& folder, int port) {
  try {
    StaticServer server(folder, port);
    server.Start();
    std::printf("%s\n", server.BaseUrl().c_str());
    std::fflush(stdout);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.Stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hotshell serve: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace hotshell::app
