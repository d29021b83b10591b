/*
 * Prepares text for drawing by replacing tabs with spaces.
 */
#include "engine/world/text_mesh.h"

namespace hotshell {

std::string TextMesh::shownText() const {
  if (_text.find('\t') == std::string::npos) return _text;
  // Rounds to the nearest count, 2.5 to 3; negative sizes and 64 upwards give 4.
  const int spaces = _tabSize >= 0 && _tabSize < 64 ? static_cast<int>(_tabSize + 0.5f) : 4;
  std::string out;
  for (char c : _text) {
    if (c == '\t') out.append(static_cast<size_t>(spaces), ' ');
    else out += c;
  }
  return out;
}

}  // namespace hotshell
