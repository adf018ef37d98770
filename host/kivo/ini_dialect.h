// The INI dialect of the configuration service's files, as SimpleIni reads
// and writes it: which files it reads whole, and which values it writes so
// that they read back as they were.
#pragma once

#include <string>
#include <string_view>

// What SimpleIni would make of a file's text.
struct IniReading {
  // Empty when SimpleIni reads every line as it stands; otherwise why not,
  // with the line, e.g. "line 3 has no '='".
  std::string problem;
  // The comments that SimpleIni does not keep, one "\n"-ended line each,
  // blocks apart: those before a heading or key that repeats an earlier one,
  // then those after the last heading or key. Empty when there are none.
  std::string looseComments;
};

// Where a reading puts the values of a file: the one index of its names,
// which also tells the reading which names repeat.
class IniValues {
public:
  // Whether the file named this key of this section before; asked only
  // where it matters, for a key that a comment comes before.
  virtual bool Known(std::string_view section, std::string_view key) = 0;
  // The value of a key line, as SimpleIni takes it: a later line of the
  // same names replaces it.
  virtual void Take(std::string_view section, std::string_view key, std::string_view value) = 0;

protected:
  ~IniValues() = default;
};

// Reads `text` line by line, handing each key's value to `values` as it
// goes; on a problem the values handed so far are of no use.
IniReading ReadIni(std::string_view text, IniValues& values);

// Whether a save writes the value so that it reads back under the same
// names with the same text, and without disturbing the lines around it.
bool Storable(const char* section, const char* key, const char* value);
