#pragma once
// The GUI's fonts: one face (a CJK face with Latin, found among the resources or the system's
// fonts) baked at the pixel sizes in use, with only the glyphs that texts need plus ASCII, so
// that building the atlas stays in the milliseconds. Texts and sizes that are new to the atlas
// are noted while drawing; the backend rebuilds it before the next frame, at most once a frame.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct ImFont;
struct ImFontAtlas;

namespace hotshell::gui {

struct FontFace {
  std::string path;
  int index = 0;        // the face inside a collection (.ttc)
  bool merge = false;   // adds its glyphs to the face before it
};

class FontAtlas {
 public:
  FontAtlas();
  ~FontAtlas();
  FontAtlas(const FontAtlas&) = delete;
  FontAtlas& operator=(const FontAtlas&) = delete;

  // The faces to use: the first font file under resourcesFonts, else the CJK faces of the system,
  // else a Latin face. Empty when none exists (the atlas then uses its built-in font).
  static std::vector<FontFace> FindFaces(const std::string& resourcesFonts);
  // Reads the face files; returns false (and keeps the built-in font) when one cannot be read.
  bool Load(std::vector<FontFace> faces);
  const std::vector<FontFace>& faces() const { return _faces; }

  // Sizes that stay in the atlas once frames are drawn (see Draws); other sizes are dropped when
  // unused for a while.
  void KeepSize(int pixels);
  // Frames are drawn from now on: the kept sizes and the listed texts' glyphs (NoteTextsOf) join
  // the atlas at the next build, so the first drawn frame has them. Until then only the default
  // size, ASCII and what is in use are baked, as a backend that only lays out measures nothing
  // else (each size costs a millisecond or two, a CJK glyph ten times an ASCII one).
  void Draws();
  // Notes the glyphs of a text; returns true when one was new. Drawn at a large size (pixels at
  // least kSubsetPixels), the text's glyphs, ASCII included, are also noted for that size alone:
  // a large size bakes only what is drawn at it (a title's few letters, not every glyph at 150
  // pixels), so a glyph new to it costs a rebuild where the other sizes have ASCII already.
  bool NoteText(std::string_view utf8, float pixels = 0);
  static constexpr int kSubsetPixels = 64;
  // Notes a size; a size that is not baked yet is baked at the next rebuild.
  void NoteSize(float pixels);
  // The whole pixel size that a size is baked at. Text drawn at exactly that size keeps the
  // baked glyphs one to one on the pixel grid; a fraction off shrinks each glyph quad a little,
  // and a rasterizer without filtering then drops a column of ink from every glyph while the
  // advances stay, so small text (a scaled screen's) reads as spaced out.
  static float BakedSize(float pixels);
  // Adds every text of a glyph list file (one text per line, "#" starts a comment line), once
  // frames are drawn.
  void NoteTextsOf(const std::string& file);

  void frame(int64_t value) { _frame = value; }  // the frame that NoteSize counts as a use
  bool dirty() const { return _dirty; }
  // Builds `atlas` afresh from the faces, sizes and glyphs; returns the time it took in ms.
  double Build(ImFontAtlas& atlas, int64_t frame);
  // Takes the face data back from an atlas this one built; call it before the atlas goes.
  void Disown(ImFontAtlas& atlas) const;

  // The baked font nearest to a size (larger preferred); nullptr before the first build.
  ImFont* Nearest(float pixels) const;
  ImFont* Default() const { return Nearest(static_cast<float>(_defaultSize)); }
  void defaultSize(int pixels);

  size_t glyphCount() const { return _glyphs.size(); }
  size_t sizeCount() const { return _baked.size(); }
  double lastBuildMs() const { return _lastBuildMs; }
  int builds() const { return _builds; }
  bool builtIn() const { return _data.empty(); }

 private:
  std::vector<FontFace> _faces;
  // One face's bytes, mapped read-only from its file: no copy, and only the pages that baking
  // touches are read (a CJK face is megabytes, the glyphs in use a small part of it). Font files
  // are replaced by renaming a new file into place, which leaves a mapping of the old one intact.
  class FaceBytes {
   public:
    static std::unique_ptr<FaceBytes> Map(const std::string& path);  // none when unreadable or empty
    ~FaceBytes();
    FaceBytes(const FaceBytes&) = delete;
    FaceBytes& operator=(const FaceBytes&) = delete;
    unsigned char* data() const { return _bytes; }
    size_t size() const { return _size; }
    // The pages read stay resident after baking (megabytes of a CJK face) though only the next
    // build reads them again: they leave the resident set and come back from the file then.
    void Rest() const;

   private:
    FaceBytes(unsigned char* bytes, size_t size) : _bytes(bytes), _size(size) {}
    unsigned char* _bytes;
    size_t _size;
  };
  std::vector<std::unique_ptr<FaceBytes>> _data;  // one per face, owned here, not by the atlas
  std::vector<bool> _wanted;                      // basic multilingual plane, by code point
  std::vector<uint16_t> _glyphs;                  // the wanted code points, in order of arrival
  std::vector<uint16_t> _ranges;                  // the atlas's glyph ranges (pairs, zero-ended)
  std::map<int, std::vector<bool>> _largeWanted;  // large size → the code points drawn at it
  std::map<int, std::vector<uint16_t>> _largeRanges;  // the ranges of each large size baked
  // The ranges a baked size uses: its own when it is large and every size it stands for is.
  const std::vector<uint16_t>& RangesFor(int size, const std::vector<int>& sizes);
  std::vector<int> _keep;                         // sizes always baked once frames are drawn
  bool _draws = false;
  std::vector<std::string> _listed;               // texts of glyph lists, noted once frames are drawn
  std::map<int, int64_t> _sizesUsed;              // size → last frame it was asked for
  std::map<int, ImFont*> _baked;                  // size → font in the current atlas
  int _defaultSize = 16;
  int64_t _frame = 0;
  bool _dirty = true;
  double _lastBuildMs = 0;
  int _builds = 0;
};

}  // namespace hotshell::gui
