// The settings file on disk: exact bytes, permissions, links, and what each failure leaves behind.
#include "settings/ini_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "settings/defaults.hpp"
#include "support/errors.hpp"
#include "support/sandbox.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::fails_with;
using test::run_in_child;
using test::Sandbox;

// Listing the directory shows whether a write left any temporary or backup file beside the
// settings file.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// lstat describes a symbolic link itself rather than its target. A failed call is recorded as a
// test failure naming the path, and the zeroed struct is still returned.
struct stat stat_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Every test gets a fresh sandbox; `file` is the settings path inside it, and `create_error` is
// the message expected when a write is refused.
class IniFileTest : public ::testing::Test {
  protected:
    Sandbox box;
    const std::string file = box.path(kSettingsFileName);
    const std::string create_error = "Unable to create file \"" + file + "\"";
};

TEST_F(IniFileTest, NewFileHoldsExactlyTheKeysWritten) {
    // With umask 027, a new file made with 0666 comes out as 0640. The mask is restored only after
    // the IniFile has gone out of scope.
    mode_t old_mask = umask(027);
    {
        IniFile ini(file);
        EXPECT_EQ(ini.ReadString(kSettingsSection, "RefreshEvery", "0"), "0");
        EXPECT_FALSE(fs::exists(file)) << "opening or reading must not create the file";
        const char* const pairs[][2] = {{"RefreshEvery", "30"},
                                        {"AutoLog", "-1"},
                                        {"LogFilename", kDefaultLogName},
                                        {"www1", "lookup-one.example"},
                                        {"startparse1", kDefaultStartMarker1},
                                        {"endparse1", kDefaultEndMarker1},
                                        {"www2", "lookup-two.example"},
                                        {"startparse2", kDefaultStartMarker2},
                                        {"endparse2", kDefaultEndMarker2}};
        for (const auto& pair : pairs) ini.WriteString(kSettingsSection, pair[0], pair[1]);
    }
    umask(old_mask);
    // The expected text spells out the default constants, so it has to change along with them.
    // Keys keep the order and the letter case in which they were written.
    EXPECT_EQ(box.read(kSettingsFileName),
              "[Settings]\nRefreshEvery=30\nAutoLog=-1\nLogFilename=MyIPsLog.txt\n"
              "www1=lookup-one.example\nstartparse1=#<font color=\"#ff0000\">#\n"
              "endparse1=#</font>#\nwww2=lookup-two.example\n"
              "startparse2=#<title>My ip address is #\nendparse2=# The quick#\n");
    EXPECT_EQ(stat_of(file).st_mode & 07777, 0640u);
    EXPECT_EQ(names_in(box.dir()), std::set<std::string>{kSettingsFileName});

    IniFile reopened(file);
    // Section and key names match regardless of ASCII letter case.
    EXPECT_EQ(reopened.ReadString("settings", "STARTPARSE1", "0"), kDefaultStartMarker1);
    EXPECT_EQ(reopened.ReadString("Settings", "endparse2", "0"), kDefaultEndMarker2);
}

// A read trims the value, but the file keeps it as written until the next write serialises the
// trimmed store.
TEST_F(IniFileTest, BlanksAtTheEndsOfAValueLastUntilTheNextWrite) {
    IniFile ini(file);
    ini.WriteString("S", "a", "  x  ");
    EXPECT_EQ(box.read(kSettingsFileName), "[S]\na=  x  \n");
    EXPECT_EQ(ini.ReadString("S", "a", "DEF"), "x");
    ini.WriteString("S", "b", "y");
    EXPECT_EQ(box.read(kSettingsFileName), "[S]\na=x\nb=y\n");
}

TEST_F(IniFileTest, EveryWriteRewritesTheWholeFile) {
    box.write(kSettingsFileName,
              "; mine\r\n\r\n[Other]\r\n  a = 1\r\nloose\r\n[S]\r\n\r\nk = v\r\n");
    IniFile ini(file);
    // Neither write changes the store; both still rewrite the file in its own form.
    ini.WriteString("", "k", "v");
    EXPECT_EQ(box.read(kSettingsFileName), "; mine\n[Other]\na=1\n=loose\n\n[S]\nk=v\n");
    ini.WriteString("S", "gone", "");
    EXPECT_EQ(box.read(kSettingsFileName), "; mine\n[Other]\na=1\n=loose\n\n[S]\nk=v\n");
    // An empty value removes the key but leaves its section header behind.
    ini.WriteString("S", "k", "");
    EXPECT_EQ(box.read(kSettingsFileName), "; mine\n[Other]\na=1\n=loose\n\n[S]\n");
    EXPECT_EQ(ini.ReadString("S", "k", "DEF"), "DEF");

    const std::string missing = box.path("new.ini");
    // Even a write that changes nothing creates a missing file, which stays empty because the
    // store holds nothing.
    IniFile(missing).WriteString("", "k", "v");
    EXPECT_TRUE(fs::exists(missing));
    EXPECT_EQ(Sandbox::read_file(missing), "");
}

// Root does the write, yet afterwards the file must still carry mode 0604 and nobody's user and
// group.
TEST_F(IniFileTest, KeepsPermissionBitsAndOwner) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root to give the file to nobody";
    box.write(kSettingsFileName, "[S]\nk=1\n");
    chmod(file.c_str(), 0604);
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(chown(file.c_str(), nobody->pw_uid, nobody->pw_gid), 0);

    IniFile(file).WriteString("S", "k", "2");
    struct stat st = stat_of(file);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
    EXPECT_EQ(st.st_gid, nobody->pw_gid);
    EXPECT_EQ(box.read(kSettingsFileName), "[S]\nk=2\n");
}

// Root is not held back by mode bits, so a 0444 file is written just as open() would allow, and
// its mode stays 0444.
TEST_F(IniFileTest, RootWritesAReadOnlyFileAsAPlainOpenWould) {
    if (!test::running_as_root()) GTEST_SKIP() << "root's own case";
    box.write(kSettingsFileName, "[S]\nk=1\n");
    chmod(file.c_str(), 0444);
    IniFile(file).WriteString("S", "k", "2");
    EXPECT_EQ(box.read(kSettingsFileName), "[S]\nk=2\n");
    EXPECT_EQ(stat_of(file).st_mode & 07777, 0444u);
}

// link2.ini points at link.ini by absolute path, which points at real/settings.ini relative to its
// own directory. dangling.ini names a file that does not exist yet, and the write creates it. All
// three links remain links.
TEST_F(IniFileTest, WritesThroughSymbolicLinks) {
    fs::create_directory(box.dir() / "real");
    box.write("real/settings.ini", "[S]\nk=1\n");
    fs::create_symlink("real/settings.ini", box.dir() / "link.ini");
    fs::create_symlink(box.dir() / "link.ini", box.dir() / "link2.ini");
    fs::create_symlink("real/later.ini", box.dir() / "dangling.ini");

    IniFile(box.path("link2.ini")).WriteString("S", "k", "2");
    IniFile(box.path("dangling.ini")).WriteString("S", "k", "3");

    EXPECT_TRUE(fs::is_symlink(box.dir() / "link.ini"));
    EXPECT_TRUE(fs::is_symlink(box.dir() / "link2.ini"));
    EXPECT_TRUE(fs::is_symlink(box.dir() / "dangling.ini"));
    EXPECT_EQ(box.read("real/settings.ini"), "[S]\nk=2\n");
    EXPECT_EQ(box.read("real/later.ini"), "[S]\nk=3\n");
    EXPECT_EQ(names_in(box.dir() / "real"), (std::set<std::string>{"settings.ini", "later.ini"}));
}

// A directory at the settings path makes the constructor itself fail.
TEST_F(IniFileTest, ADirectoryCannotBeOpened) {
    fs::create_directory(file);
    EXPECT_TRUE(fails_with([&] { IniFile ini(file); }, "Unable to open file \"" + file + "\""));
}

// The file is made mode 0 and the directory fully open, so only the file's own mode blocks the
// read. Root ignores modes, hence the unprivileged run, which exits 0 when the check held.
TEST_F(IniFileTest, AnUnreadableFileCannotBeOpened) {
    box.write(kSettingsFileName, "[S]\nk=1\n");
    chmod(file.c_str(), 0);
    chmod(box.dir().c_str(), 0777);
    EXPECT_EQ(test::run_unprivileged([&] {
                  return fails_with([&] { IniFile ini(file); },
                                    "Unable to open file \"" + file + "\"");
              }),
              0);
}

struct PermissionCase {
    const char* name;
    mode_t dir_mode;
    std::optional<mode_t> file_mode;  // nullopt: no file yet
    bool own_file;                    // else root owns it
    bool writable;
};

// Another user, in directories that root owns.
TEST_F(IniFileTest, WritesWhatAPlainOpenCouldWriteAndNothingElse) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root to give files to nobody";
    // A writable file in a read-only directory is still written, so success follows the file's own
    // write permission. With no file present, the directory's permission decides, and a refused
    // write must report create_error.
    const PermissionCase cases[] = {
        {"own read-only file in a writable directory", 0777, 0444, true, false},
        {"root's read-only file in a writable directory", 0777, 0444, false, false},
        {"read-only file in a read-only directory", 0555, 0444, true, false},
        {"no file in a read-only directory", 0555, std::nullopt, false, false},
        {"writable file in a read-only directory", 0555, 0666, true, true},
        {"root's writable file", 0777, 0666, false, true},
        {"no file in a writable directory", 0777, std::nullopt, false, true},
    };
    const std::string before = "[S]\nk=1\n\n[T]\nj=2\n";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    for (const PermissionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no file and a 0755 directory, so no state carries over from the
        // previous row.
        unlink(file.c_str());
        chmod(box.dir().c_str(), 0755);
        if (c.file_mode) {
            box.write(kSettingsFileName, before);
            chmod(file.c_str(), *c.file_mode);
            if (c.own_file) {
                ASSERT_EQ(chown(file.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
            }
        }
        // The directory mode is set last, after the file has been placed inside it.
        chmod(box.dir().c_str(), c.dir_mode);

        int status = test::run_unprivileged([&] {
            IniFile ini(file);
            if (c.writable) {
                ini.WriteString("S", "k", "new");
                return true;
            }
            return fails_with([&] { ini.WriteString("S", "k", "new"); }, create_error);
        });
        EXPECT_EQ(status, 0);

        if (c.writable) {
            EXPECT_EQ(box.read(kSettingsFileName),
                      c.file_mode ? "[S]\nk=new\n\n[T]\nj=2\n" : "[S]\nk=new\n");
            if (c.file_mode) {
                // A successful write keeps the existing owner, root or nobody.
                EXPECT_EQ(stat_of(file).st_uid, c.own_file ? nobody->pw_uid : 0u);
            }
        } else if (c.file_mode) {
            // A refused write leaves the previous content byte for byte.
            EXPECT_EQ(box.read(kSettingsFileName), before);
        }
        std::set<std::string> expected;
        // The directory holds the settings file only if it existed before or was just written, and
        // never any other name.
        if (c.file_mode || c.writable) expected.insert(kSettingsFileName);
        EXPECT_EQ(names_in(box.dir()), expected);
    }
}

// A 64-byte RLIMIT_FSIZE makes the 200-character value fail part-way through the write.
TEST_F(IniFileTest, AFullDiskLeavesThePreviousFileWhole) {
    const std::string before = "[S]\nk=1\n; a comment that the user wants to keep\n";
    box.write(kSettingsFileName, before);
    // A file size limit fails the write part-way, as a full disk does.
    int status = run_in_child([&] {
        // With SIGXFSZ ignored, going over the limit becomes a write error instead of killing the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64, 64};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
        IniFile ini(file);
        return fails_with([&] { ini.WriteString("S", "long", std::string(200, 'x')); },
                          "Stream write error");
    });
    EXPECT_EQ(status, 0);
    // The old content survives whole, and no partial or temporary file remains.
    EXPECT_EQ(box.read(kSettingsFileName), before);
    EXPECT_EQ(names_in(box.dir()), std::set<std::string>{kSettingsFileName});
}

}  // namespace
}  // namespace quorvel
