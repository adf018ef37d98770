// SonarchConformance.txt: the run's lines, written one whole line at a time
// so that a run cut short (the game killed, the storage full) leaves whole
// lines only.
#pragma once

#include <string>

namespace conformance {

class Report {
public:
  // Opens `path` without waiting on it: anything there but a regular file
  // (a FIFO, say) is refused. Open() tells whether it is.
  explicit Report(const std::string& path);
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  bool Open() const { return fd_ >= 0; }
  // Appends `line`; once one line cannot be written whole, none is.
  void Write(const char* line);
  // Whether every line was written; if not, why, after how many lines.
  bool Whole() const { return error_ == 0; }
  int Lines() const { return lines_; }
  int Error() const { return error_; }
  // Whether part of the line that failed may stay at the end of the file.
  bool TornLine() const { return tornLine_; }

private:
  int fd_ = -1;
  int lines_ = 0;
  int error_ = 0;
  long long size_ = 0;
  bool tornLine_ = false;
};

} // namespace conformance
