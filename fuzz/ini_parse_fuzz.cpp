// Any bytes parse, and what a parse gives is written back and parsed again unchanged: the form
// in which every rewrite of the settings file leaves it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/ini_file.hpp"

using namespace quorvel;

static void expect_stable(const IniStore& store) {
    if (parse_ini(serialize_ini(store)) != store) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    IniStore store = parse_ini(text);
    expect_stable(store);

    // Names and a value cut from the input itself, so that they can match what it holds.
    std::string_view section = text.substr(0, std::min<size_t>(size, 4));
    std::string_view key = text.substr(section.size(), std::min<size_t>(size - section.size(), 3));
    std::string value(text.substr(section.size() + key.size(), 8));
    std::string before = ini_read(store, section, key, "default");
    ini_write(store, section, key, value);
    ini_write(store, key, section, before);
    expect_stable(parse_ini(serialize_ini(store)));
    return 0;
}
