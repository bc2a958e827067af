// The settings file: an INI text held in memory as sections of entries, and the file object that
// reads it once when opened and rewrites it whole after every write.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct IniEntry {
    // A comment line is kept whole in `value`, with an empty `key`.
    bool is_comment = false;
    // Empty also for a line without "=", whose whole text is then the value.
    std::string key;
    std::string value;

    bool operator==(const IniEntry&) const = default;
};

struct IniSection {
    // The comment block ahead of the first header: `name` holds its opening comment line, and
    // it is written back in place of a header. It can never be found by name.
    bool is_leading = false;
    std::string name;
    std::vector<IniEntry> entries;

    bool operator==(const IniSection&) const = default;
};

struct IniStore {
    std::vector<IniSection> sections;

    bool operator==(const IniStore&) const = default;
};

// Never fails: every text has a reading, lines that fit no rule are dropped.
IniStore parse_ini(std::string_view text);
std::string serialize_ini(const IniStore& store);

// Enclosing quotes (" or ') are removed from what is returned; the store keeps them.
std::string ini_read(const IniStore& store, std::string_view section, std::string_view key,
                     const std::string& default_value);
// Changes the store only. The caller who writes it out parses the text again, since a name or a
// value may not survive the text form unchanged (a key beginning with ";", a value with blanks).
void ini_write(IniStore& store, std::string_view section, std::string_view key,
               const std::string& value);

class IniFile {
  public:
    // Reads the whole file, if it exists; throws "Unable to open file "<path>"" when it exists
    // but cannot be read.
    explicit IniFile(std::string path);

    std::string ReadString(std::string_view section, std::string_view key,
                           const std::string& default_value) const;
    // Rewrites the whole file, even when the store did not change. Throws "Unable to create file
    // "<path>"" when the file may not be written (nothing changed) and "Stream write error" when
    // writing fails part-way (the previous file is left whole).
    void WriteString(std::string_view section, std::string_view key, const std::string& value);

  private:
    std::string path_;
    IniStore store_;
};

}  // namespace quorvel
