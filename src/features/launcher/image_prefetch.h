#pragma once
// ImagePrefetch: downloads started ahead of the order in which the boot takes them.
//
// Once the configuration is in, the boot plans the URLs it makes known (background, logo), and
// once the manifest is in it adds the metadata and code images: the order the stages take them.
// While the manifest is on its way the early files share its round trip. The first
// few start at once, and each Take starts the next planned ones, so at most `ahead`
// requests are started and not yet taken, and none starts while those hold `heldBytes` of body
// (a transfer already running may still grow to the client's body limit). What a request brings
// is judged by whoever takes it, in the stage's own order: nothing is logged, written or checked
// here. Destroying a request cancels it, so Cancel and a new plan drop the transfers still running.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace hotshell {

namespace http {
class Request;
}

class ImagePrefetch {
 public:
  static constexpr size_t kAhead = 32;                // requests started and not yet taken, at most
  static constexpr size_t kHeldBytes = size_t{64} << 20;  // their bodies, before another starts

  explicit ImagePrefetch(size_t ahead = kAhead, size_t heldBytes = kHeldBytes)
      : _ahead(ahead == 0 ? 1 : ahead), _heldBytes(heldBytes) {}

  // One planned download: its URL, and how its stage would start it (a deadline, a signed size).
  struct Planned {
    std::string url;
    std::function<std::shared_ptr<http::Request>()> start;
  };
  // Forgets the previous plan (cancelling its requests) and starts the first downloads of this one.
  void Plan(std::vector<Planned> plan);
  // Appends to the plan, keeping what it started; more downloads may start at once.
  void Add(std::vector<Planned> more);
  // The request started for url, in flight or finished, or null when none was (not planned, or
  // already taken, or its turn came before it could start). Planned URLs before it are past their
  // turn: their requests are dropped. The next planned URLs start.
  std::shared_ptr<http::Request> Take(const std::string& url);
  void Cancel();  // drops the plan and every request it started

  size_t started() const { return _started.size(); }  // started and not yet taken
  size_t planned() const { return _plan.size(); }      // since the last Plan or Cancel

 private:
  void TopUp();

  size_t _ahead;
  size_t _heldBytes;
  std::vector<Planned> _plan;      // in the order of taking
  size_t _next = 0;                // the first URL of the plan not yet started
  std::vector<std::pair<std::string, std::shared_ptr<http::Request>>> _started;  // in plan order
};

}  // namespace hotshell
