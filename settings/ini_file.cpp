/*
 * Parses INI text into an in-memory store, writes it back as text, and reads or changes single
 * values by section and key, with names matched regardless of ASCII letter case. parse_ini walks
 * the text line by line, keeping a pointer to the section that receives the following lines.
 * serialize_ini writes the sections in order. IniFile loads the store once in its constructor.
 * Each WriteString changes the store, serializes it, parses that text back into the store, and
 * only then replaces the file.
 */
#include "settings/ini_file.hpp"

#include <utility>

#include "settings/ascii.hpp"
#include "settings/ini_disk.hpp"

namespace quorvel {

using namespace settings_ascii;

namespace {

// Blanks, tabs and every control character count as space at the ends of a line or a name.
bool is_space(char c) {
    // The cast to unsigned char keeps bytes from 0x80 up, which are negative as a signed char,
    // from counting as space.
    return static_cast<unsigned char>(c) < 0x21;
}

std::string_view strip(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// A name starting with ";" would be read back as a comment line, so it is never looked up, and
// neither is an empty name.
bool findable(std::string_view name) {
    return !name.empty() && name.front() != ';';
}

// One template body serves both const and non-const stores: the pointer it returns carries the
// store's constness.
template <typename Store>
auto find_section(Store& store, std::string_view name) -> decltype(&store.sections.front()) {
    if (!findable(name)) return nullptr;
    for (auto& section : store.sections)
        if (!section.is_leading && same_name(section.name, name)) return &section;
    return nullptr;
}

template <typename Section>
auto find_entry(Section& section, std::string_view key) -> decltype(&section.entries.front()) {
    if (!findable(key)) return nullptr;
    for (auto& entry : section.entries)
        if (!entry.is_comment && same_name(entry.key, key)) return &entry;
    return nullptr;
}

}  // namespace

IniStore parse_ini(std::string_view text) {
    IniStore store;
    // current stays null until the first comment or header, which is why earlier lines are
    // dropped. It is set again after each push_back onto sections, since growing that vector may
    // move the sections.
    IniSection* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        // CR, LF and CR LF all end a line: the empty line that CR LF leaves is skipped anyway.
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = strip(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty()) continue;

        if (line.front() == ';') {
            if (current) {
                // A comment inside a section becomes an entry with is_comment set and the whole
                // stripped line as its value.
                current->entries.push_back({true, {}, std::string(line)});
            } else {
                // A comment before any header opens the leading block, and later comments become
                // that block's entries.
                store.sections.push_back({true, std::string(line), {}});
                current = &store.sections.back();
            }
        } else if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            // The name between the brackets is not stripped, so "[ a ]" is named " a ".
            store.sections.push_back({false, std::string(line.substr(1, line.size() - 2)), {}});
            current = &store.sections.back();
        } else if (current) {
            size_t eq = line.find('=');
            if (eq == std::string_view::npos)
                current->entries.push_back({false, {}, std::string(line)});
            else
                current->entries.push_back({false, std::string(strip(line.substr(0, eq))),
                                            std::string(strip(line.substr(eq + 1)))});
        }
        // Anything else ahead of the first header or comment is dropped.
    }
    return store;
}

std::string serialize_ini(const IniStore& store) {
    std::string out;
    for (size_t i = 0; i < store.sections.size(); ++i) {
        const IniSection& section = store.sections[i];
        if (section.is_leading)
            out.append(section.name).push_back('\n');
        else
            out.append("[").append(section.name).append("]\n");
        for (const IniEntry& entry : section.entries) {
            // An entry read from a line without "=" has an empty key and comes back as "="
            // followed by its text. That line parses back to the same entry.
            if (!entry.is_comment) out.append(entry.key).push_back('=');
            out.append(entry.value).push_back('\n');
        }
        // A blank line follows each headed section except the last, and none follows the leading
        // block.
        if (!section.is_leading && i + 1 < store.sections.size()) out.push_back('\n');
    }
    return out;
}

std::string ini_read(const IniStore& store, std::string_view section, std::string_view key,
                     const std::string& default_value) {
    const IniSection* found = find_section(store, section);
    if (!found) return default_value;
    const IniEntry* entry = find_entry(*found, key);
    if (!entry) return default_value;
    const std::string& value = entry->value;
    // Quotes are removed only when the value is at least two characters long and starts and ends
    // with the same quote character. "\"x\"" gives x, while a lone "\"" is returned as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

void ini_write(IniStore& store, std::string_view section, std::string_view key,
               const std::string& value) {
    // An empty section or key name leaves the store untouched.
    if (section.empty() || key.empty()) return;
    IniSection* found = find_section(store, section);
    // An empty value deletes the key instead of storing "key=". It never creates the section, and
    // a section left with no entries stays in the store.
    if (value.empty()) {
        if (!found) return;
        if (IniEntry* entry = find_entry(*found, key))
            found->entries.erase(found->entries.begin() + (entry - found->entries.data()));
        return;
    }
    if (!found) {
        // A new section is appended after all existing ones.
        store.sections.push_back({false, std::string(section), {}});
        found = &store.sections.back();
    }
    if (IniEntry* entry = find_entry(*found, key))
        entry->value = value;
    else
        found->entries.push_back({false, std::string(key), value});
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {
    // A missing file leaves the store empty, and the first WriteString then creates the file.
    if (std::optional<std::string> text = read_ini_text(path_)) store_ = parse_ini(*text);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                const std::string& default_value) const {
    return ini_read(store_, section, key, default_value);
}

void IniFile::WriteString(std::string_view section, std::string_view key,
                          const std::string& value) {
    ini_write(store_, section, key, value);
    std::string text = serialize_ini(store_);
    // Memory follows what the file now says, so a later write repeats the file's own reading.
    store_ = parse_ini(text);
    // The store already holds the change when the file is written. If writing throws, memory and
    // disk differ until the next successful write.
    write_ini_text(path_, text);
}

}  // namespace quorvel
