/*
 * Tests the log-writing side of the watcher: deciding whether a new line is due, composing a line
 * from event text, address and stamp, turning errno values into user messages, and appending to
 * the log file. The append tests work in a fresh Sandbox directory per test and cover creation,
 * appending, file mode under umask and each failure class. Real errors are forced with /dev/full,
 * a file-size limit, a descriptor limit and files owned by "nobody"; changes to process limits or
 * identity are wrapped in run_in_child or run_unprivileged.
 */
#include "watch/log_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/errors.hpp"
#include "support/sandbox.hpp"
#include "watch/events.hpp"

namespace {

using quorvel::append_log_line;
using quorvel::test::fails_with;
using quorvel::test::run_in_child;
using quorvel::test::Sandbox;

// A fixed stamp keeps the expected lines exact strings, independent of the clock.
const std::string kStamp = "Date: 2026 03 07 [March Saturday] Time: 14:36:04";

// The count includes the descriptor opendir holds and the "." and ".." entries, so it only means
// something as a before/after comparison. It is 0 where /proc cannot be opened.
int open_fd_count() {
    int count = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++count;
        closedir(d);
    }
    return count;
}

TEST(LogDue, WhenEventOrAddressChanged) {
    struct Case {
        const char* current_event;
        const char* previous_event;
        const char* current_ip;
        const char* previous_ip;
        bool due;
    };
    const Case cases[] = {
        {quorvel::kEventConnected, quorvel::kEventConnected, "203.0.113.45", "203.0.113.45", false},
        {quorvel::kEventConnected, quorvel::kEventConnected, "198.51.100.7", "203.0.113.45", true},
        {quorvel::kEventDisconnected, quorvel::kEventConnected, "", "203.0.113.45", true},
        {quorvel::kEventDisconnected, quorvel::kEventDisconnected, "", "", false},
        {quorvel::kEventConnected, quorvel::kEventDisconnected, "198.51.100.7", "", true},
        // Start after a lookup that repeated the address: the event alone decides.
        {quorvel::kEventStarted, quorvel::kEventStarted, "", "", false},
        {quorvel::kEventStopped, quorvel::kEventStarted, "", "", true},
        {quorvel::kEventStarted, quorvel::kEventConnected, "203.0.113.45", "203.0.113.45", true},
        // Byte for byte: case and trailing spaces count.
        {"Quorvel started", quorvel::kEventStarted, "", "", true},
        {quorvel::kEventConnected, quorvel::kEventConnected, "203.0.113.45 ", "203.0.113.45", true},
    };
    // The streamed fields name the failing row, since the rows carry no names of their own.
    for (const auto& c : cases)
        EXPECT_EQ(quorvel::log_due(c.current_event, c.previous_event, c.current_ip, c.previous_ip),
                  c.due)
            << c.current_event << "|" << c.previous_event << "|" << c.current_ip << "|"
            << c.previous_ip;
}

// A space follows both the event and the address, so the start event, with an empty address,
// leaves two spaces before the stamp.
TEST(LogLine, JoinsFieldsWithSingleSpaces) {
    EXPECT_EQ(quorvel::log_line(quorvel::kEventStarted, "", kStamp),
              "Quorvel Started  Date: 2026 03 07 [March Saturday] Time: 14:36:04");
    EXPECT_EQ(quorvel::log_line(quorvel::kEventConnected, "198.51.100.7", kStamp),
              "Connection Started with WAN IP : 198.51.100.7 Date: 2026 03 07 [March Saturday] "
              "Time: 14:36:04");
}

// Several errno values share a message: missing path parts give "File not found"; permission,
// read-only file system and directory targets give "Access denied"; space, quota, size and I/O
// errors give "Disk Full". Anything else gets "Unknown Run-Time error : " and the number padded to
// three digits, e.g. ELOOP is 40 and becomes "040", while 1234 keeps all four digits.
TEST(LogErrorMessage, MapsErrnoToTheUserMessage) {
    const std::pair<int, const char*> cases[] = {
        {ENOENT, "File not found"},
        {ENOTDIR, "File not found"},
        {EACCES, "Access denied"},
        {EPERM, "Access denied"},
        {EROFS, "Access denied"},
        {EISDIR, "Access denied"},
        {ENAMETOOLONG, "Invalid filename"},
        {EMFILE, "Too many open files"},
        {ENFILE, "Too many open files"},
        {ENOSPC, "Disk Full"},
        {EIO, "Disk Full"},
        {EDQUOT, "Disk Full"},
        {EFBIG, "Disk Full"},
        {ELOOP, "Unknown Run-Time error : 040"},
        {ETXTBSY, "Unknown Run-Time error : 026"},
        {1234, "Unknown Run-Time error : 1234"},
    };
    for (const auto& [err, message] : cases)
        EXPECT_EQ(quorvel::log_error_message(err), message) << err;
}

// The log path is built after sandbox because members initialise in declaration order; it names a
// file that does not yet exist.
class AppendLogLine : public ::testing::Test {
  protected:
    Sandbox sandbox;
    std::string log = sandbox.path("MyIPsLog.txt");
};

// The first call creates the file, and each call adds exactly the line and one "\n".
TEST_F(AppendLogLine, CreatesThenAppendsOneLinePerCall) {
    const std::string first = quorvel::log_line(quorvel::kEventStarted, "", kStamp);
    // 8-bit text goes out unchanged.
    const std::string second = quorvel::log_line(quorvel::kEventConnected, "\xE9\xFF", kStamp);
    append_log_line(log, first);
    EXPECT_EQ(Sandbox::read_file(log), first + "\n");
    append_log_line(log, second);
    EXPECT_EQ(Sandbox::read_file(log), first + "\n" + second + "\n");
}

// No separator is inserted, so a file without a final line feed is joined straight onto the new
// line.
TEST_F(AppendLogLine, KeepsWhatTheFileHeld) {
    sandbox.write("MyIPsLog.txt", "earlier line\nno line feed");
    append_log_line(log, "next");
    EXPECT_EQ(Sandbox::read_file(log), "earlier line\nno line feednext\n");
}

// The file is opened anew on each call, so a log removed between calls comes back holding only the
// later line.
TEST_F(AppendLogLine, RecreatesADeletedLog) {
    append_log_line(log, "one");
    ASSERT_EQ(unlink(log.c_str()), 0);
    append_log_line(log, "two");
    EXPECT_EQ(Sandbox::read_file(log), "two\n");
}

// Creation asks for 0666 and the umask filters it, e.g. umask 0137 gives 0666 & ~0137 = 0640. Each
// pass unlinks first so the file is created again, and the umask is restored right away because it
// is process-wide.
TEST_F(AppendLogLine, NewFileModeIsReadWriteForAllLessUmask) {
    for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0137}}) {
        unlink(log.c_str());
        mode_t old = umask(mask);
        append_log_line(log, "line");
        umask(old);
        struct stat st;
        ASSERT_EQ(stat(log.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << std::oct << mask;
    }
}

// The log name is used as a path, so a name with a slash writes into an existing subdirectory.
TEST_F(AppendLogLine, LogNameMayNameASubdirectory) {
    ASSERT_EQ(mkdir(sandbox.path("logs").c_str(), 0755), 0);
    append_log_line(sandbox.path("logs/wan.txt"), "line");
    EXPECT_EQ(sandbox.read("logs/wan.txt"), "line\n");
}

// Each bad path must fail with its message and create nothing. The paths are a missing parent, a
// regular file used as a directory, the directory itself, a 256-byte name component, and a name
// with an embedded NUL, which is rejected rather than cut at the NUL. The checks after the loop
// show "plain" untouched and neither "missing" nor "with" created.
TEST_F(AppendLogLine, FailuresNameTheCauseAndCreateNothing) {
    sandbox.write("plain", "x");
    struct Case {
        std::string path;
        const char* message;
    };
    const Case cases[] = {
        {sandbox.path("missing/MyIPsLog.txt"), "File not found"},
        {sandbox.path("plain/MyIPsLog.txt"), "File not found"},
        // An empty log name leaves the directory itself.
        {sandbox.dir().string() + "/", "Access denied"},
        {sandbox.path(std::string(256, 'n')), "Invalid filename"},
        {sandbox.path(std::string("with\0nul", 8)), "Invalid filename"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(fails_with([&] { append_log_line(c.path, "line"); }, c.message)) << c.path;
    EXPECT_EQ(Sandbox::read_file(sandbox.path("plain")), "x");
    EXPECT_FALSE(std::filesystem::exists(sandbox.path("missing")));
    EXPECT_FALSE(std::filesystem::exists(sandbox.path("with")));
}

// Writing to /dev/full fails with ENOSPC, which maps to "Disk Full"; the equal descriptor counts
// show the file is closed on the failure path too.
TEST_F(AppendLogLine, FullDeviceIsDiskFullAndClosesTheFile) {
    int before = open_fd_count();
    EXPECT_TRUE(fails_with([] { append_log_line("/dev/full", "line"); }, "Disk Full"));
    EXPECT_EQ(open_fd_count(), before);
}

// Root writes through any permission bits, so these run as "nobody", who owns the file or
// directory and is stopped by its mode alone. Writable modes are the control.
TEST_F(AppendLogLine, ReadOnlyFileOrDirectoryIsAccessDenied) {
    // Only root can chown the targets. Without a passwd entry for nobody, 65534 is used for both
    // ids.
    if (!quorvel::test::running_as_root()) GTEST_SKIP() << "needs root to give files to nobody";
    const passwd* nobody = getpwnam("nobody");
    uid_t uid = nobody ? nobody->pw_uid : 65534;
    gid_t gid = nobody ? nobody->pw_gid : 65534;
    // The sandbox directory gets mode 0755 so that nobody can reach the targets inside it.
    ASSERT_EQ(chmod(sandbox.dir().c_str(), 0755), 0);
    struct Case {
        const char* target;  // the entry whose mode is set: a file, or a directory to create in
        bool is_dir;
        mode_t mode;
        const char* message;
    };
    const Case cases[] = {
        {"ro-file", false, 0444, "Access denied"},
        {"rw-file", false, 0644, ""},
        {"ro-dir", true, 0555, "Access denied"},
        {"rw-dir", true, 0755, ""},
    };
    for (const auto& c : cases) {
        std::string target = sandbox.path(c.target);
        // In a directory case the log is created inside it, so the directory's mode decides the
        // outcome.
        std::string log_path = c.is_dir ? target + "/MyIPsLog.txt" : target;
        if (c.is_dir)
            ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
        else
            sandbox.write(c.target, "old\n");
        ASSERT_EQ(chown(target.c_str(), uid, gid), 0);
        ASSERT_EQ(chmod(target.c_str(), c.mode), 0);

        // An empty message marks a writable control case that must succeed; the test expects
        // status 0 from the unprivileged run.
        int status = quorvel::test::run_unprivileged(
            [&] { return fails_with([&] { append_log_line(log_path, "new"); }, c.message); });
        EXPECT_EQ(status, 0) << c.target;
        // Denied cases keep what was there, which is nothing for a directory and "old\n" for a
        // file; writable cases gain "new\n".
        std::string expected = c.is_dir ? "" : "old\n";
        if (*c.message == '\0') expected += "new\n";
        EXPECT_EQ(Sandbox::read_file(log_path), expected) << c.target;
    }
}

// A file-size limit stands in for a full disk: the write is cut short at the limit and the
// rest of the line must surface as an error rather than vanish.
TEST_F(AppendLogLine, FileSizeLimitIsDiskFull) {
    // With room 0 the size limit equals the held size, so no byte of the line fits; with room 3,
    // three bytes are written before the write is cut short.
    const std::string held = "earlier\n";
    for (rlim_t room : {rlim_t{0}, rlim_t{3}}) {
        sandbox.write("MyIPsLog.txt", held);
        int status = run_in_child([&] {
            // Ignoring SIGXFSZ turns a write past the limit into an error instead of a signal that
            // ends the child.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{held.size() + room, held.size() + room};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
            return fails_with([&] { append_log_line(log, "a line longer than the room left"); },
                              "Disk Full");
        });
        EXPECT_EQ(status, 0) << room;
        std::string after = Sandbox::read_file(log);
        // The bytes that did fit stay in the file, so the size is exactly held plus room and the
        // earlier text is unchanged.
        EXPECT_EQ(after.size(), held.size() + room) << room;
        EXPECT_EQ(after.substr(0, held.size()), held);
    }
}

// The child cannot open the log at all, and the check after it shows no file was left.
TEST_F(AppendLogLine, NoDescriptorLeftIsTooManyOpenFiles) {
    int status = run_in_child([&] {
        // Lower the soft limit to the lowest free descriptor so that the next open fails.
        int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (probe < 0) return false;
        close(probe);
        rlimit old{};
        if (getrlimit(RLIMIT_NOFILE, &old) != 0) return false;
        rlimit low{static_cast<rlim_t>(probe), old.rlim_max};
        if (setrlimit(RLIMIT_NOFILE, &low) != 0) return false;
        return fails_with(
            [&] {
                // Restores the limit as the call ends, before the error is looked at: the
                // sanitizers' checks on it need descriptors too.
                struct Restore {
                    // The reference to old stays valid because old lives in the enclosing child
                    // lambda until after the call.
                    const rlimit& limit;
                    ~Restore() { setrlimit(RLIMIT_NOFILE, &limit); }
                } restore{old};
                append_log_line(log, "line");
            },
            "Too many open files");
    });
    EXPECT_EQ(status, 0);
    // No file appears when the open itself fails.
    EXPECT_FALSE(std::filesystem::exists(log));
}

}  // namespace
