#include "features/launcher/image_prefetch.h"

#include <algorithm>

#include "services/http.h"

namespace hotshell {

void ImagePrefetch::Plan(std::vector<Planned> plan) {
  Cancel();
  _plan = std::move(plan);
  TopUp();
}

void ImagePrefetch::Add(std::vector<Planned> more) {
  _plan.insert(_plan.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  TopUp();
}

std::shared_ptr<http::Request> ImagePrefetch::Take(const std::string& url) {
  std::shared_ptr<http::Request> taken;
  const auto found = std::find_if(_started.begin(), _started.end(), [&](const auto& s) { return s.first == url; });
  if (found != _started.end()) {
    taken = std::move(found->second);
    _started.erase(_started.begin(), found + 1);
  } else if (const auto planned = std::find_if(_plan.begin() + static_cast<std::ptrdiff_t>(_next), _plan.end(),
                                               [&](const Planned& p) { return p.url == url; });
             planned != _plan.end()) {
    // Its turn came before its request started (earlier ones held the places): everything
    // started is earlier in the plan, so past its turn.
    _started.clear();
    _next = static_cast<size_t>(planned - _plan.begin()) + 1;
  }
  TopUp();
  return taken;
}

void ImagePrefetch::Cancel() {
  _started.clear();
  _plan.clear();
  _next = 0;
}

void ImagePrefetch::TopUp() {
  size_t held = 0;
  for (const auto& [url, request] : _started) held += request->body().size();
  while (_started.size() < _ahead && _next < _plan.size() && held < _heldBytes) {
    const Planned& planned = _plan[_next++];
    _started.emplace_back(planned.url, planned.start ? planned.start() : http::Client::Main().Get(planned.url));
  }
}

}  // namespace hotshell
