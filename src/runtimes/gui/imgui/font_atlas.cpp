#include "runtimes/gui/imgui/font_atlas.h"

#include <fcntl.h>
#include <imgui.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <climits>
#include <fstream>

// Build hands its 16-bit ranges to ImGui through a pointer cast; with a 32-bit ImWchar two entries
// would be read as one.
static_assert(sizeof(ImWchar) == sizeof(uint16_t), "glyph ranges are kept as 16-bit code points");

namespace hotshell::gui {
namespace {

constexpr int64_t kSizeIdleFrames = 600;  // a size unused this long leaves the atlas at the next rebuild
// Limits only the recently used sizes: the default and the kept ones go in first, without a check.
constexpr size_t kMaxSizes = 24;

bool IsFontFile(const std::filesystem::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".ttf" || ext == ".ttc" || ext == ".otf";
}

}  // namespace

// Closing the descriptor does not end the mapping. A file that fails a check leaves bytes at
// MAP_FAILED, so it takes the same exit as a failed mmap.
std::unique_ptr<FontAtlas::FaceBytes> FontAtlas::FaceBytes::Map(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  void* bytes = MAP_FAILED;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<uint64_t>(st.st_size) <= static_cast<uint64_t>(INT32_MAX))  // the atlas takes an int size
    bytes = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (bytes == MAP_FAILED) return nullptr;
  return std::unique_ptr<FaceBytes>(new FaceBytes(static_cast<unsigned char*>(bytes), static_cast<size_t>(st.st_size)));
}

FontAtlas::FaceBytes::~FaceBytes() { ::munmap(_bytes, _size); }

void FontAtlas::FaceBytes::Rest() const { ::madvise(_bytes, _size, MADV_DONTNEED); }

// One flag per 16-bit code point, so NoteText may index with any value below 0x10000.
FontAtlas::FontAtlas() : _wanted(0x10000, false) {}
FontAtlas::~FontAtlas() = default;

std::vector<FontFace> FontAtlas::FindFaces(const std::string& resourcesFonts) {
  std::error_code ec;
  if (!resourcesFonts.empty() && std::filesystem::is_directory(resourcesFonts, ec)) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(resourcesFonts, ec))
      if (e.is_regular_file() && IsFontFile(e.path())) files.push_back(e.path());
    // Directory iteration has no defined order; sorting makes the choice of the first file
    // repeatable.
    std::sort(files.begin(), files.end());
    if (!files.empty()) return {{files.front().string(), 0, false}};
  }
  const std::string wqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
  const std::string droid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (std::filesystem::exists(wqy, ec)) return {{wqy, 0, false}};
  // The fallback CJK face has no Latin letters: it goes onto a Latin face.
  if (std::filesystem::exists(droid, ec) && std::filesystem::exists(dejavu, ec))
    return {{dejavu, 0, false}, {droid, 0, true}};
  if (std::filesystem::exists(dejavu, ec)) return {{dejavu, 0, false}};
  return {};
}

// Maps into a local list first, so a failure leaves the current faces as they were. An empty list
// succeeds and selects the built-in font. Disown finds buffers through _data, so an atlas built
// from earlier faces has to be disowned before they are replaced here.
bool FontAtlas::Load(std::vector<FontFace> faces) {
  std::vector<std::unique_ptr<FaceBytes>> data;
  for (const FontFace& face : faces) {
    data.push_back(FaceBytes::Map(face.path));
    if (!data.back()) return false;
  }
  _faces = std::move(faces);
  _data = std::move(data);
  _dirty = true;
  return true;
}

void FontAtlas::KeepSize(int pixels) {
  if (pixels <= 0 || std::find(_keep.begin(), _keep.end(), pixels) != _keep.end()) return;
  _keep.push_back(pixels);
  // Before Draws the size is only recorded, since Build ignores kept sizes until then.
  if (_draws && !_baked.contains(pixels)) _dirty = true;
}

void FontAtlas::Draws() {
  if (_draws) return;
  _draws = true;
  for (int size : _keep)
    if (!_baked.contains(size)) _dirty = true;
  for (const std::string& text : _listed) NoteText(text);
  _listed.clear();
}

void FontAtlas::defaultSize(int pixels) {
  _defaultSize = std::max(1, pixels);
  if (!_baked.contains(_defaultSize)) _dirty = true;
}

namespace {

// Calls each(code point) for every well-formed UTF-8 sequence of the text, ASCII included.
template <class Each>
void ForEachCodePoint(std::string_view s, Each&& each) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      each(static_cast<uint32_t>(*p++));
      continue;
    }
    uint32_t cp = 0;
    int extra = 0;
    if ((c & 0xE0) == 0xC0) cp = c & 0x1F, extra = 1;
    else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, extra = 2;
    else if ((c & 0xF8) == 0xF0) cp = c & 0x07, extra = 3;
    else {  // a stray continuation byte
      ++p;
      continue;
    }
    if (end - p <= extra) break;
    ++p;
    bool valid = true;
    for (int i = 0; i < extra; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (*p & 0x3F);
    }
    if (valid) each(cp);
  }
}

// A set of code points as the atlas's ranges: pairs of first and last, zero-ended.
std::vector<uint16_t> RangesOf(std::vector<uint16_t> points) {
  std::sort(points.begin(), points.end());
  std::vector<uint16_t> ranges;
  for (size_t i = 0; i < points.size();) {
    size_t j = i;
    while (j + 1 < points.size() && points[j + 1] == points[j] + 1) ++j;
    ranges.push_back(points[i]);
    ranges.push_back(points[j]);
    i = j + 1;
  }
  ranges.push_back(0);
  return ranges;
}

}  // namespace

bool FontAtlas::NoteText(std::string_view s, float pixels) {
  bool added = false;
  const int size = pixels > 0 ? static_cast<int>(BakedSize(pixels)) : 0;
  std::vector<bool>* large = nullptr;
  if (size >= kSubsetPixels) {
    large = &_largeWanted[size];
    if (large->empty()) large->assign(0x10000, false);
  }
  ForEachCodePoint(s, [&](uint32_t cp) {
    if (cp >= 0x10000) return;
    if (large && !(*large)[cp]) {
      (*large)[cp] = true;
      added = true;
    }
    if (cp < 0x80 || _wanted[cp]) return;  // ASCII is always baked
    _wanted[cp] = true;
    _glyphs.push_back(static_cast<uint16_t>(cp));
    added = true;
  });
  if (added) _dirty = true;
  return added;
}

const std::vector<uint16_t>& FontAtlas::RangesFor(int size, const std::vector<int>& sizes) {
  if (size < kSubsetPixels) return _ranges;
  if (const auto it = _largeRanges.find(size); it != _largeRanges.end()) return it->second;  // a merged face's
  // Nearest gives a size the smallest baked one at or above it, the largest beyond them all: the
  // sizes a baked one stands for lie between the next smaller baked size and it.
  int below = 0;
  bool largest = true;
  for (int other : sizes) {
    if (other < size) below = std::max(below, other);
    if (other > size) largest = false;
  }
  std::vector<uint16_t> points = {' ', '.', '?'};  // the fallback and what ellipses use
  for (const auto& entry : _sizesUsed) {
    const int used = entry.first;
    if (used > below && (used <= size || largest) && used < kSubsetPixels) return _ranges;  // a small text stands here
  }
  for (const auto& [noted, wanted] : _largeWanted) {
    if (noted <= below || (noted > size && !largest)) continue;
    for (uint32_t cp = 0; cp < wanted.size(); ++cp)
      if (wanted[cp] && cp != ' ' && cp != '.' && cp != '?') points.push_back(static_cast<uint16_t>(cp));
  }
  return _largeRanges[size] = RangesOf(std::move(points));
}

// Rounds to the nearest whole pixel, at least 1: 15.4 gives 15, 15.5 gives 16 and 0.2 gives 1.
// NoteSize and Nearest both use it, so a noted size is later found under the same key.
float FontAtlas::BakedSize(float pixels) { return static_cast<float>(std::max(1, static_cast<int>(pixels + 0.5f))); }

void FontAtlas::NoteSize(float pixels) {
  const int size = static_cast<int>(BakedSize(pixels));
  _sizesUsed[size] = _frame;
  if (!_baked.contains(size)) _dirty = true;
}

// A file that cannot be opened yields no lines and so adds nothing.
void FontAtlas::NoteTextsOf(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (_draws) NoteText(line);
    else _listed.push_back(line);
  }
}

double FontAtlas::Build(ImFontAtlas& atlas, int64_t frame) {
  const auto start = std::chrono::steady_clock::now();
  _frame = frame;

  // Sizes: the default and (when frames are drawn) the kept ones, then the most recently used others.
  std::vector<int> sizes = {_defaultSize};
  if (_draws)
    for (int size : _keep)
      if (size != _defaultSize) sizes.push_back(size);
  std::vector<std::pair<int64_t, int>> recent;
  for (const auto& [size, last] : _sizesUsed)
    if (frame - last <= kSizeIdleFrames && std::find(sizes.begin(), sizes.end(), size) == sizes.end())
      recent.emplace_back(last, size);
  std::sort(recent.rbegin(), recent.rend());
  for (const auto& [last, size] : recent)
    if (sizes.size() < kMaxSizes) sizes.push_back(size);
  std::erase_if(_sizesUsed, [&](const auto& e) { return std::find(sizes.begin(), sizes.end(), e.first) == sizes.end(); });

  // Ranges: ASCII, then the wanted glyphs folded into runs; a large size, only what it draws.
  std::vector<uint16_t> points = _glyphs;
  for (uint16_t cp = 0x20; cp <= 0x7E; ++cp) points.push_back(cp);
  _ranges = RangesOf(std::move(points));
  _largeRanges.clear();
  std::erase_if(_largeWanted, [&](const auto& e) { return !_sizesUsed.contains(e.first); });

  Disown(atlas);
  atlas.Clear();
  // The texture is as tall as its glyphs: rounded up to a power of two it held up to twice the
  // texels (4 bytes each once drawn) for nothing.
  atlas.Flags |= ImFontAtlasFlags_NoMouseCursors | ImFontAtlasFlags_NoPowerOfTwoHeight;
  _baked.clear();
  for (int size : sizes) {
    if (_data.empty()) {
      ImFontConfig cfg;
      cfg.SizePixels = static_cast<float>(size);
      _baked[size] = atlas.AddFontDefault(&cfg);
      continue;
    }
    for (size_t i = 0; i < _faces.size(); ++i) {
      ImFontConfig cfg;
      cfg.FontData = _data[i]->data();  // read only: the face is never written
      cfg.FontDataSize = static_cast<int>(_data[i]->size());
      // The atlas copies face data it does not own, megabytes per size; it gets ours as if it
      // owned it, and Disown takes it back before the atlas would free it.
      cfg.FontDataOwnedByAtlas = true;
      cfg.FontNo = _faces[i].index;
      cfg.SizePixels = static_cast<float>(size);
      cfg.GlyphRanges = reinterpret_cast<const ImWchar*>(RangesFor(size, sizes).data());
      cfg.OversampleH = 1;  // sizes are baked exactly, so no sub-pixel oversampling is needed
      cfg.OversampleV = 1;
      cfg.PixelSnapH = true;
      cfg.MergeMode = i > 0 && _faces[i].merge;
      ImFont* font = atlas.AddFont(&cfg);
      if (!cfg.MergeMode) _baked[size] = font;
    }
  }
  atlas.Build();
  for (const auto& face : _data) face->Rest();
  _dirty = false;
  ++_builds;
  _lastBuildMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return _lastBuildMs;
}

// Matches by address, so font data that is not one of our mappings, such as the built-in font's,
// stays with the atlas.
void FontAtlas::Disown(ImFontAtlas& atlas) const {
  for (ImFontConfig& cfg : atlas.ConfigData)
    for (const auto& buffer : _data)
      if (cfg.FontData == buffer->data()) cfg.FontDataOwnedByAtlas = false;
}

// With 15, 16, 24 and 32 baked, 20 gets the 24 font, and 40, beyond the largest, gets the 32 one.
ImFont* FontAtlas::Nearest(float pixels) const {
  if (_baked.empty()) return nullptr;
  const int size = static_cast<int>(BakedSize(pixels));
  auto it = _baked.lower_bound(size);  // the first baked size ≥ the one asked for
  if (it == _baked.end()) return std::prev(it)->second;
  return it->second;
}

}  // namespace hotshell::gui
