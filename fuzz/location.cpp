// Where a request reads from, and the confined join of outside names. The input is
// "<url or path>\n<name>": a location is made of the first line, the name is joined inside a
// folder, which must never lead out of it.
#include <filesystem>

#include "fuzz_support.h"
#include "services/fs.h"
#include "services/http/location.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hotshell;
  const std::string_view text = fuzz::Text(data, size);
  const size_t newline = text.find('\n');
  const std::string first(text.substr(0, newline));
  const std::string name(newline == std::string_view::npos ? text : text.substr(newline + 1));

  if (first.find('\0') == std::string::npos) {
    const http::Location location = http::Locate(first);
    fuzz::Require(location.IsZipEntry() ? location.url.empty() : !location.url.empty() || first.empty(),
                  "a location is a URL or a zip entry");
    if (!first.empty() && first.front() == '/') (void)http::FileUrl(first);
  }

  const std::string folder = "/data/cache";
  if (const std::optional<std::string> joined = fs::JoinInside(folder, name)) {
    fuzz::Require(joined->compare(0, folder.size() + 1, folder + "/") == 0 && joined->size() > folder.size() + 1,
                  "the joined path lies inside the folder");
    for (const auto& part : std::filesystem::path(joined->substr(folder.size() + 1)))
      fuzz::Require(part != "..", "no .. reaches the system");
    fuzz::Require(joined->find('\0') == std::string::npos, "no NUL in a joined path");
  }
  return 0;
}
