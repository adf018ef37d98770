#include "ini_dialect.h"

#include <cstring>
#include <unordered_set>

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

std::string_view Trim(std::string_view text) {
  text = TrimStart(text);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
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

// The comment lines of a part of the text, with the blank lines between
// them, in SimpleIni's form of a comment.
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

IniReading ReadIni(std::string_view text, IniValues& values) {
  IniReading reading;
  // Its '[', '=' and line breaks give UTF-16 text NUL bytes.
  const bool utf16 = text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF");
  // SimpleIni takes one mark as the sign of UTF-8.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

  // Comment lines that open the file, each from its first column, are the
  // file's own comment, which SimpleIni keeps. It keeps any other comment
  // with the heading or key after it, unless that repeats an earlier one.
  bool inFileComment = !text.empty() && IsComment(text.front());
  size_t kept = 0;
  size_t commentStart = std::string_view::npos, commentEnd = 0;
  std::string_view section;
  std::string loose;
  // Headings are few beside keys: their names are kept apart. The section
  // before the first heading counts once it holds a key.
  std::unordered_set<std::string_view> sections;
  bool sectionNoted = false;
  auto named = [&](bool repeated) {
    if (repeated && commentStart != std::string_view::npos) {
      if (!loose.empty()) loose.push_back('\n');
      loose += CommentsIn(text.substr(commentStart, commentEnd - commentStart));
    }
    commentStart = std::string_view::npos;
  };
  Lines lines(text);
  for (std::string_view line; lines.Next(line);) {
    const char* problem = nullptr;
    std::string_view content = TrimStart(line);
    if (line.find('\0') != std::string_view::npos) {
      if (utf16) {
        reading.problem = "is UTF-16";
        return reading;
      }
      problem = "holds a NUL byte";
    } else if (content.starts_with(kByteOrderMark)) {
      // SimpleIni would take the mark into the name, which the next save
      // writes at the start of a line.
      problem = "starts with a byte order mark";
    } else if (inFileComment && !line.empty() && IsComment(line.front())) {
      kept = lines.Offset();
      continue;
    } else if (content.empty() || IsComment(content.front())) {
      inFileComment = false;
      if (content.empty()) continue;
      if (commentStart == std::string_view::npos)
        commentStart = static_cast<size_t>(content.data() - text.data());
      commentEnd = lines.Offset();
      continue;
    } else if (content.front() == '[') {
      size_t close = content.find(']');
      if (close == std::string_view::npos) {
        problem = "has no ']'";
      } else if (!TrimStart(content.substr(close + 1)).empty()) {
        problem = "goes on after ']'";
      } else {
        section = Trim(content.substr(1, close - 1));
        sectionNoted = true;
        named(!sections.insert(section).second);
      }
    } else {
      size_t equals = content.find('=');
      if (equals == std::string_view::npos) {
        problem = "has no '='";
      } else if (equals == 0) {
        problem = "has no name before '='";
      } else {
        if (!sectionNoted) {
          sections.insert(section);
          sectionNoted = true;
        }
        const std::string_view key = Trim(content.substr(0, equals));
        named(commentStart != std::string_view::npos && values.Known(section, key));
        values.Take(section, key, Trim(content.substr(equals + 1)));
      }
    }
    if (problem != nullptr) {
      reading.problem = "line " + std::to_string(lines.Number()) + " " + problem;
      return reading;
    }
    inFileComment = false;
    kept = lines.Offset();
  }
  std::string trailing = CommentsIn(text.substr(kept));
  if (!loose.empty() && !trailing.empty()) loose.push_back('\n');
  reading.looseComments = loose + trailing;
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
