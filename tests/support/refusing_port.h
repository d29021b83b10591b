#pragma once
// A loopback socket that is bound but never listens: connecting to its port is refused, and
// no other process can take the port while the test runs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace hotshell::testing {

class RefusingPort {
 public:
  RefusingPort() : _socket(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot bind a loopback port");
    _port = ntohs(address.sin_port);
  }
  ~RefusingPort() { close(_socket); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return _port; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(_port) + "/" + path; }

 private:
  int _socket;
  int _port = 0;
};

}  // namespace hotshell::testing
