#include "ini_dialect.h"

#include <cstring>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// SimpleIni's blanks, line breaks and comment characters.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }
bool IsComment(char c) { return c == ';' || c == '#'; }

std::string_view TrimStart(std::string_view text) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  return text;
}

bool HasEdgeBlank(std::string_view text) {
  return !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()));
}

// The lines of a text, ended by "\r\n", "\n" or a lone "\r", as SimpleIni
// takes them.
class Lines {
public:
  explicit Lines(std::string_view text) : text_(text) {}

  bool Next(std::string_view& line) {
    if (next_ >= text_.size()) return false;
    size_t end = next_;
    while (end < text_.size() && !IsLineBreak(text_[end]))
      ++end;
    line = text_.substr(next_, end - next_);
    next_ = end;
    if (next_ < text_.size()) next_ += text_.compare(next_, 2, "\r\n") == 0 ? 2 : 1;
    ++number_;
    return true;
  }

  size_t Number() const { return number_; }
  // Where the line after the last one read begins.
  size_t Offset() const { return next_; }

private:
  std::string_view text_;
  size_t next_ = 0;
  size_t number_ = 0;
};

// The comment lines after the point where SimpleIni's last entry ended,
// with the blank lines between them, in SimpleIni's form of a comment.
std::string CommentsIn(std::string_view text) {
  std::string comments;
  size_t blankLines = 0;
  Lines lines(text);
  for (std::string_view line; lines.Next(line);) {
    line = TrimStart(line);
    if (line.empty()) {
      ++blankLines;
      continue;
    }
    if (!comments.empty()) comments.append(blankLines, '\n');
    blankLines = 0;
    comments.append(line).push_back('\n');
  }
  return comments;
}

} // namespace

IniReading ReadIni(std::string_view text) {
  IniReading reading;
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    reading.problem = "is UTF-16";
    return reading;
  }
  // SimpleIni takes one mark as the sign of UTF-8.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

  // Comment lines that open the file, each from its first column, are the
  // file's own comment, which SimpleIni keeps.
  bool inFileComment = !text.empty() && IsComment(text.front());
  size_t kept = 0;
  Lines lines(text);
  for (std::string_view line; lines.Next(line);) {
    const char* problem = nullptr;
    std::string_view content = TrimStart(line);
    if (line.find('\0') != std::string_view::npos) {
      problem = "holds a NUL byte";
    } else if (line.starts_with(kByteOrderMark)) {
      problem = "starts with a byte order mark";
    } else if (inFileComment && !line.empty() && IsComment(line.front())) {
      kept = lines.Offset();
      continue;
    } else if (content.empty() || IsComment(content.front())) {
      inFileComment = false;
      continue;
    } else if (content.front() == '[') {
      size_t close = content.find(']');
      if (close == std::string_view::npos)
        problem = "has no ']'";
      else if (!TrimStart(content.substr(close + 1)).empty())
        problem = "goes on after ']'";
    } else {
      size_t equals = content.find('=');
      if (equals == std::string_view::npos)
        problem = "has no '='";
      else if (equals == 0)
        problem = "has no name before '='";
    }
    if (problem != nullptr) {
      reading.problem = "line " + std::to_string(lines.Number()) + " " + problem;
      return reading;
    }
    inFileComment = false;
    kept = lines.Offset();
  }
  reading.trailingComments = CommentsIn(text.substr(kept));
  return reading;
}

bool Storable(const char* section, const char* key, const char* value) {
  if (strpbrk(section, "\r\n") != nullptr || strpbrk(key, "\r\n") != nullptr ||
      strpbrk(value, "\r\n") != nullptr)
    return false;
  std::string_view s(section), k(key);
  if (s.find(']') != std::string_view::npos || HasEdgeBlank(s)) return false;
  // A key that starts with a mark would be read as the sign of UTF-8 when
  // its line opens the file.
  if (k.empty() || k.find('=') != std::string_view::npos || HasEdgeBlank(k) || k.front() == '[' ||
      IsComment(k.front()) || k.starts_with(kByteOrderMark))
    return false;
  return !HasEdgeBlank(value);
}
