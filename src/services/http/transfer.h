#pragma once
// The state of one request while it runs, shared by the client (which drives libcurl's multi
// handle) and the request (which owns its body and its result).
#include <curl/curl.h>

#include <memory>
#include <string>

#include "services/http.h"
#include "services/http/location.h"

namespace hotshell::http {

struct Request::Impl {
  Location location;
  CURL* easy = nullptr;                          // set while libcurl runs the transfer
  std::shared_ptr<const std::string> caBundle;   // outlives the transfer that reads it
  bool reserved = false;                         // body reserved from Content-Length
  int64_t maxBodyBytes = 0;                      // a longer body ends the transfer; 0: no cap
  std::string writeFailure;                      // why the body could not be stored
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;                 // extra request headers, freed with the request
  std::string range;                             // the Range asked for, for the trace

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() { curl_slist_free_all(headers); }

  // Sets every option of a transfer on a fresh (or reset) easy handle.
  static void Setup(Request& request, CURL* easy, const Options& options,
                    std::shared_ptr<const std::string> caBundle);
  // Keeps extra request headers for a web transfer (Setup hands them to libcurl); throws
  // std::invalid_argument for a header that is not a token name with a printable value.
  static void AddHeaders(Request& request, const Headers& headers);
  // Bounds a web transfer's body to `cap` bytes (0: none) unless a tighter bound is set already.
  static void CapBody(Request& request, int64_t cap);
  // libcurl's write callback: appends a piece of the body, reserving by Content-Length first.
  static size_t OnBody(char* data, size_t size, size_t count, void* request);
  // Reads the result of a finished transfer from its easy handle (still attached).
  static void FinishTransfer(Request& request, CURLcode code);
  // Reads a zip entry in one go; used for the locations that run through a zip file.
  static void ReadZipEntry(Request& request);
  // Records the outcome, the time taken, and the trace event.
  static void Finish(Request& request, Result result, std::string error, std::string detail);
};

}  // namespace hotshell::http
