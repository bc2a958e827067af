// The settings text without files: how it is parsed, read, changed and written back.
#include "settings/ini_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

using namespace std::string_literals;

struct ReadCase {
    std::string text;
    const char* section;
    const char* key;
    // The expected value, or "DEF" when the lookup should fall back to the default.
    const char* expected;  // "DEF" is the default handed in
};

// Characters below the blank are trimmed from the ends along with blanks, but \x7f is kept. A
// header with text after its closing bracket ("[S]x") opens no section. A line without "=" is no
// key ("k" gives DEF). A matching section that lacks the key still wins over a later one that has
// it.
TEST(IniRead, FindsKeysAsTheFileIsParsed) {
    const ReadCase cases[] = {
        {"[S]\nk=v\n", "S", "k", "v"},
        // Blanks, tabs and control characters around keys and values; blanks inside stay.
        {"[S]\n  k  =  v  w  \n", "S", "k", "v  w"},
        {"[S]\n\tk\t=\tv\t\n", "S", "k", "v"},
        {"\x01[S]\x1f\n\x02k=v\x7f\x03\n", "S", "k", "v\x7f"},
        {"   [S]   \n", "S", "k", "DEF"},
        // Line ends: CR, LF, CR LF, and none after the last line.
        {"[S]\rk=v\r", "S", "k", "v"},
        {"[S]\r\nk=v\r\n", "S", "k", "v"},
        {"[S]\nk=v", "S", "k", "v"},
        {"[S]\r\na=1\rb=2\nc=3", "S", "b", "2"},
        {"[S]\r\na=1\rb=2\nc=3", "S", "c", "3"},
        {"[S]\n\r\n\r\rk=v", "S", "k", "v"},
        // Comments, inside a section and ahead of the first header.
        {"[S]\n;k=x\nk=v\n", "S", "k", "v"},
        {"[S]\n;k=x\n", "S", ";k", "DEF"},
        {"; top\nk=x\n[S]\nk=v\n", "S", "k", "v"},
        {"; top\nk=x\n[S]\n", "S", "k", "DEF"},
        {"k=x\n[S]\n", "S", "k", "DEF"},
        // Names fold in ASCII only; the first match wins, even when it lacks the key.
        {"[SETTINGS]\nautolog=-1\n", "Settings", "AutoLog", "-1"},
        {"[settings]\nAUTOLOG=-1\n", "SETTINGS", "autolog", "-1"},
        {"[\xC4]\nk=v\n", "\xE4", "k", "DEF"},
        {"[\xC4]\nk=v\n", "\xC4", "k", "v"},
        {"[S]\nk=1\n[s]\nk=2\n", "s", "k", "1"},
        {"[S]\nk=1\nK=2\n", "S", "K", "1"},
        {"[S]\na=1\n[S]\nk=2\n", "S", "k", "DEF"},
        // Section names are taken between the brackets as they stand.
        {"[ S ]\nk=v\n", "S", "k", "DEF"},
        {"[ S ]\nk=v\n", " S ", "k", "v"},
        {"[a=b]\nk=v\n", "a=b", "k", "v"},
        {"[S]x\nk=v\n", "S", "k", "DEF"},
        // Only the first "=" splits.
        {"[S]\nk=a=b==c\n", "S", "k", "a=b==c"},
        {"[S]\nk==\n", "S", "k", "="},
        {"[S]\nstartparse1=#<font color=\"#ff0000\">#\n", "S", "startparse1",
         "#<font color=\"#ff0000\">#"},
        // Enclosing quotes of the same kind go; anything less stays.
        {"[S]\nk=\"v\"\n", "S", "k", "v"},
        {"[S]\nk='v'\n", "S", "k", "v"},
        {"[S]\nk=\" v \"\n", "S", "k", " v "},
        {"[S]\nk=\"\"\n", "S", "k", ""},
        {"[S]\nk=\"\n", "S", "k", "\""},
        {"[S]\nk='\n", "S", "k", "'"},
        {"[S]\nk=\"v'\n", "S", "k", "\"v'"},
        {"[S]\nk=\"a\"b\"\n", "S", "k", "a\"b"},
        {"[S]\nk=v\"\n", "S", "k", "v\""},
        // Present but empty is not missing.
        {"[S]\nk=\n", "S", "k", ""},
        {"[S]\nk =   \n", "S", "k", ""},
        {"[S]\nk\n", "S", "k", "DEF"},
        {"[T]\nk=v\n", "S", "k", "DEF"},
        {"[S]\nj=v\n", "S", "k", "DEF"},
        {"", "S", "k", "DEF"},
        // Empty names and names beginning with ";" match nothing.
        {"[]\n=v\nk=w\n", "", "k", "DEF"},
        {"[S]\n=v\n", "S", "", "DEF"},
        {"[S]\nk\n", "S", "", "DEF"},
        {"[;S]\nk=v\n", ";S", "k", "DEF"},
        {"; top\nk=v\n", "; top", "k", "DEF"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE("text: \"" + c.text + "\", section \"" + c.section + "\", key \"" + c.key +
                     "\"");
        // Each row parses its own text, so no state is shared between rows.
        EXPECT_EQ(ini_read(parse_ini(c.text), c.section, c.key, "DEF"), c.expected);
    }
}

// Text before the first comment or header ("junk") is dropped, and a comment ahead of any header
// opens a headerless block flagged true. A loose line and a line with an empty key both become
// entries with an empty key, which is why they serialise as "=loose line".
TEST(IniParse, KeepsCommentsAndLooseLinesAsEntries) {
    // A comment entry keeps its whole line in `value`.
    const IniStore expected{{
        {true, "; top", {{false, "k", "x"}, {true, "", "; more"}}},
        {false, "S", {{true, "", ";c"}, {false, "", "loose line"}, {false, "", "v"}}},
    }};
    EXPECT_EQ(parse_ini("junk\n; top\n  k = x\n; more\n\n[S]\n;c\n  loose line \n = v\n"),
              expected);
}

struct Write {
    const char* section;
    const char* key;
    const char* value;
};

// `writes` are applied in order to one store parsed from `before`, and the result must serialise
// to `after`.
struct RewriteCase {
    const char* name;
    std::string before;
    std::vector<Write> writes;
    std::string after;
};

// Serialising writes LF line ends, trims keys and values, and drops blank lines inside a section.
// A blank line comes before each bracketed section that follows another bracketed one, but not
// after the headerless comment block. New keys are appended to the first matching section, and new
// sections to the end of the text.
TEST(IniWrite, RewritesTheTextAsTheStoreHoldsIt) {
    const RewriteCase cases[] = {
        {"new text in the order written",
         "",
         {{"Settings", "RefreshEvery", "30"}, {"Settings", "AutoLog", "-1"}},
         "[Settings]\nRefreshEvery=30\nAutoLog=-1\n"},
        {"other sections, comments, blank lines, indentation and a loose line",
         "junk before\r\n; my settings\r\nstray = 1\r\n\r\n[Other]\n  a = 1  \n\n; note\n"
         "loose line\n[Settings]\n\tRefreshEvery = 45\n\n\n[Third]\nx=y",
         {{"Settings", "AutoLog", "-1"}},
         "; my settings\nstray=1\n[Other]\na=1\n; note\n=loose line\n\n"
         "[Settings]\nRefreshEvery=45\nAutoLog=-1\n\n[Third]\nx=y\n"},
        {"an existing key changes where it stands, in its own letter case",
         "[SETTINGS]\nautolog=0\nwww1=a\n",
         {{"Settings", "AutoLog", "-1"}},
         "[SETTINGS]\nautolog=-1\nwww1=a\n"},
        {"a missing key goes to the end of its section",
         "[S]\na=1\n\n[T]\nb=2\n",
         {{"s", "k", "v"}},
         "[S]\na=1\nk=v\n\n[T]\nb=2\n"},
        {"a missing section goes to the end of the text",
         "; c\n[T]\nb=2\n",
         {{"S", "k", "v"}},
         "; c\n[T]\nb=2\n\n[S]\nk=v\n"},
        {"the first of two matching sections takes the key",
         "[S]\na=1\n[S]\nb=2\n",
         {{"S", "b", "3"}},
         "[S]\na=1\nb=3\n\n[S]\nb=2\n"},
        {"an empty value removes the key and leaves the section",
         "[S]\na=1\nb=2\n[T]\na=1\n",
         {{"S", "a", ""}, {"S", "b", ""}},
         "[S]\n\n[T]\na=1\n"},
        {"an empty value adds nothing",
         "[S]\na=1\n",
         {{"S", "k", ""}, {"T", "k", ""}},
         "[S]\na=1\n"},
        {"empty names change nothing",
         "[S]\na=1\n",
         {{"", "k", "v"}, {"S", "", "v"}},
         "[S]\na=1\n"},
        {"a loose line is not a key without a name",
         "[S]\nloose\n",
         {{"S", "loose", "v"}},
         "[S]\n=loose\nloose=v\n"},
        {"values with \"=\" and quotes",
         "",
         {{"S", "m", "#<font color=\"#ff0000\">#"}, {"S", "q", "'x'"}},
         "[S]\nm=#<font color=\"#ff0000\">#\nq='x'\n"},
    };
    for (const RewriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        IniStore store = parse_ini(c.before);
        for (const Write& w : c.writes) ini_write(store, w.section, w.key, w.value);
        EXPECT_EQ(serialize_ini(store), c.after);
        // Reparsing the output must reproduce it exactly, so a second rewrite of an unchanged file
        // leaves its bytes alone.
        EXPECT_EQ(serialize_ini(parse_ini(c.after)), c.after) << "not stable after reparsing";
    }
}

// The key is written as "autolog" but keeps its stored spelling "AUTOLOG". Clearing it with an
// empty value removes it, so the read falls back to the default "0".
TEST(IniWrite, ReadsBackWhatWasWritten) {
    IniStore store = parse_ini("[Settings]\nAUTOLOG=0\n");
    ini_write(store, "settings", "autolog", "true");
    ini_write(store, "Settings", "startparse1", "#<font color=\"#ff0000\">#");
    IniStore reread = parse_ini(serialize_ini(store));
    EXPECT_EQ(ini_read(reread, "SETTINGS", "AutoLog", "0"), "true");
    EXPECT_EQ(ini_read(reread, "Settings", "startparse1", "0"), "#<font color=\"#ff0000\">#");
    ini_write(store, "Settings", "AutoLog", "");
    EXPECT_EQ(ini_read(parse_ini(serialize_ini(store)), "Settings", "AutoLog", "0"), "0");
}

}  // namespace
}  // namespace quorvel
