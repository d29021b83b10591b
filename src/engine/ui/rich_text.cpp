/*
 * Turns marked-up text into styled runs in two passes. Tokenize cuts the text into plain pieces
 * and tags and marks the tags that have a partner; Parse then walks the tokens with a stack of
 * styles. Malformed markup is not an error: a tag that is unknown, badly formed or unpaired stays
 * in the text as written.
 */
#include "engine/ui/rich_text.h"

#include <optional>

#include "engine/ui/text.h"

namespace hotshell {
namespace {

enum class Tag { Bold, Italic, Color, Size };

// One piece of the marked-up text: plain text, or a tag that opens or closes a style.
struct Token {
  enum class Kind { Text, Open, Close } kind = Kind::Text;
  // Points into the caller's text, so a token is valid only as long as that text is.
  std::string_view source;  // the bytes as written
  Tag tag = Tag::Bold;
  Color color;
  int size = 0;
  bool matched = false;     // tags only: it has a partner, so it styles rather than shows
};

std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// Accepts a name or # with 3, 4, 6 or 8 hex digits, optionally inside a pair of equal quotes.
std::optional<Color> ParseColor(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  if (v.starts_with('#')) {
    v.remove_prefix(1);
    if (v.size() != 3 && v.size() != 4 && v.size() != 6 && v.size() != 8) return std::nullopt;
    const size_t width = v.size() <= 4 ? 1 : 2;  // digits per channel
    // The fourth channel stays 1, fully opaque, when the value has only 3 or 6 digits.
    float channels[4] = {1, 1, 1, 1};
    for (size_t c = 0; c * width < v.size(); ++c) {
      int value = 0;
      for (size_t d = 0; d < width; ++d) {
        const auto digit = HexDigit(v[c * width + d]);
        if (!digit) return std::nullopt;
        value = value * 16 + *digit;
      }
      // Multiplying by 17 doubles a single hex digit: 8 becomes 136, which is 88 in hex, and f
      // becomes 255.
      channels[c] = static_cast<float>(width == 1 ? value * 17 : value) / 255.0f;
    }
    return Color{channels[0], channels[1], channels[2], channels[3]};
  }
  static constexpr std::pair<std::string_view, Color> kNamed[] = {
      {"black", {0, 0, 0, 1}},          {"blue", {0, 0, 1, 1}},           {"clear", {0, 0, 0, 0}},
      {"cyan", {0, 1, 1, 1}},           {"gray", {0.5f, 0.5f, 0.5f, 1}},  {"grey", {0.5f, 0.5f, 0.5f, 1}},
      {"green", {0, 0.5f, 0, 1}},       {"magenta", {1, 0, 1, 1}},        {"orange", {1, 0.65f, 0, 1}},
      {"purple", {0.5f, 0, 0.5f, 1}},   {"red", {1, 0, 0, 1}},            {"white", {1, 1, 1, 1}},
      {"yellow", {1, 0.92f, 0.016f, 1}},
  };
  // The comparison is exact, so names in capitals are not recognised.
  for (const auto& [name, color] : kNamed)
    if (v == name) return color;
  return std::nullopt;
}

std::optional<int> ParseSize(std::string_view v) {
  // At most three digits keeps the sum below 1000, so it cannot overflow; signs and units are
  // rejected below.
  if (v.empty() || v.size() > 3) return std::nullopt;
  int n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > Text::kMaxFontSize) return std::nullopt;
  return n;
}

// The tag between '<' and '>' (both excluded), or none when it is not one of ours.
std::optional<Token> ParseTag(std::string_view inner) {
  Token t;
  if (inner.starts_with('/')) {
    inner.remove_prefix(1);
    t.kind = Token::Kind::Close;
    if (inner == "b") t.tag = Tag::Bold;
    else if (inner == "i") t.tag = Tag::Italic;
    else if (inner == "color") t.tag = Tag::Color;
    else if (inner == "size") t.tag = Tag::Size;
    else return std::nullopt;
    return t;
  }
  t.kind = Token::Kind::Open;
  if (inner == "b") {
    t.tag = Tag::Bold;
  } else if (inner == "i") {
    t.tag = Tag::Italic;
  } else if (inner.starts_with("color=")) {
    const auto color = ParseColor(inner.substr(6));
    if (!color) return std::nullopt;
    t.tag = Tag::Color, t.color = *color;
  } else if (inner.starts_with("size=")) {
    const auto size = ParseSize(inner.substr(5));
    if (!size) return std::nullopt;
    t.tag = Tag::Size, t.size = *size;
  } else {
    return std::nullopt;
  }
  return t;
}

std::vector<Token> Tokenize(std::string_view text) {
  std::vector<Token> tokens;
  std::vector<size_t> open;  // indices of the open tags not yet closed, innermost last
  // Tags are sought only in this prefix, but its offsets are also valid in the full text, from
  // which the sources are cut.
  const std::string_view markup = text.substr(0, RichText::kMaxMarkupLength);
  size_t plain = 0;  // start of the text not yet in a token
  auto flush = [&](size_t end) {
    if (end <= plain) return;
    Token t;
    t.source = text.substr(plain, end - plain);
    tokens.push_back(t);
  };
  for (size_t at = markup.find('<'); at != std::string_view::npos; at = markup.find('<', at + 1)) {
    // The closing bracket must lie within the tag length limit, so a text full of lone '<' does
    // not cause a long search for each.
    const size_t close = markup.substr(0, at + RichText::kMaxTagLength).find('>', at + 1);
    // Skipping leaves `plain` where it is, so the '<' becomes part of the next plain piece. The
    // search resumes one byte later: in "<<b>" the first '<' stays text and the second starts a
    // tag.
    if (close == std::string_view::npos) continue;
    std::optional<Token> tag = ParseTag(markup.substr(at + 1, close - at - 1));
    if (!tag) continue;
    tag->source = text.substr(at, close - at + 1);
    if (tag->kind == Token::Kind::Open && open.size() >= static_cast<size_t>(RichText::kMaxDepth)) continue;
    // A closing tag pairs only with the innermost open one. In "<b><i>x</b>" the innermost is
    // italic, so the closing tag stays text, both opening tags remain unmatched and the whole
    // string is shown as written.
    if (tag->kind == Token::Kind::Close && (open.empty() || tokens[open.back()].tag != tag->tag)) continue;
    // The text before the tag goes in first, to keep the tokens in reading order.
    flush(at);
    if (tag->kind == Token::Kind::Close) {
      tokens[open.back()].matched = true;
      tag->matched = true;
      open.pop_back();
    }
    tokens.push_back(*tag);
    if (tag->kind == Token::Kind::Open) open.push_back(tokens.size() - 1);
    plain = close + 1;
    at = close;
  }
  flush(text.size());
  // Cut off by the limit, what is still open holds to the end.
  if (text.size() > markup.size())
    for (size_t i : open) tokens[i].matched = true;
  return tokens;
}

}  // namespace

std::vector<TextRun> RichText::Parse(std::string_view text, const TextStyle& base) {
  std::vector<TextRun> runs;
  // The base style is never popped: a matched closing tag always follows its matched opening tag,
  // which pushed a style.
  std::vector<TextStyle> styles{base};
  auto add = [&](std::string_view piece) {
    if (piece.empty()) return;
    // Joining equal neighbours keeps the runs few: "a<b></b>c" gives one run, "ac".
    if (!runs.empty() && runs.back().style == styles.back()) runs.back().text += piece;
    else runs.push_back({std::string(piece), styles.back()});
  };
  for (const Token& t : Tokenize(text)) {
    // An unmatched tag is shown in the style that surrounds it.
    if (t.kind == Token::Kind::Text || !t.matched) {
      add(t.source);
    } else if (t.kind == Token::Kind::Close) {
      styles.pop_back();
    } else {
      // Starts from the enclosing style, so nested tags add up, and closing one brings back
      // exactly what held before it.
      TextStyle next = styles.back();
      switch (t.tag) {
        case Tag::Bold: next.bold = true; break;
        case Tag::Italic: next.italic = true; break;
        case Tag::Color: next.color = t.color; break;
        case Tag::Size: next.size = t.size; break;
      }
      styles.push_back(next);
    }
  }
  return runs;
}

}  // namespace hotshell
