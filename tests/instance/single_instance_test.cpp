/*
 * Tests for the single-instance guard: the first copy in a program directory takes a lock on the
 * open directory and listens on an abstract Unix datagram channel whose name comes from the
 * directory's device, inode and user id, while a later copy finds the lock held and sends a "show"
 * request, optionally carrying a launcher id. The tests cover the request text, channel naming,
 * how long the lock lasts (including a holder killed outright), missing directories, a channel
 * name already bound by another socket, a lock held with no channel, and datagrams from another
 * user.
 */
#include "app/single_instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "support/sandbox.hpp"

namespace quorvel {
namespace {

using test::Sandbox;

TEST(ShowRequest, RoundTripsAndRefusesWhatNoLauncherSends) {
    // An empty id gives the bare word; any other id follows one space.
    EXPECT_EQ(show_request(""), "show");
    EXPECT_EQ(show_request("launcher-42_TIME1234"), "show launcher-42_TIME1234");
    struct Case {
        std::string datagram;
        std::optional<std::string> id;
    };
    // Only "show" alone, or "show", one space and a single id, is accepted; other case, an empty
    // id after the space, more words, a newline, NUL or DEL all give nullopt.
    const Case cases[] = {
        {"show", ""},
        {"show launcher-42_TIME1234", "launcher-42_TIME1234"},
        {"", std::nullopt},
        {"shows", std::nullopt},
        {"show ", std::nullopt},
        {"SHOW", std::nullopt},
        {"show a b", std::nullopt},
        {"show a\nb", std::nullopt},
        {std::string("show a\0b", 8), std::nullopt},
        {"show a\x7f", std::nullopt},
        {"quit", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_show_request(c.datagram), c.id) << c.datagram;
}

TEST(ChannelName, NamesDirectoryAndUserWithinTheAbstractLimit) {
    // Each of device, inode and user changes the name.
    std::string a = instance_channel_name(1, 2, 1000);
    EXPECT_NE(a, instance_channel_name(1, 3, 1000));
    EXPECT_NE(a, instance_channel_name(2, 2, 1000));
    EXPECT_NE(a, instance_channel_name(1, 2, 1001));
    // With the largest device and inode values, the name plus the leading zero byte of an abstract
    // address must still fit in sun_path.
    std::string widest = instance_channel_name(~dev_t{0}, ~ino_t{0}, ~uid_t{0} - 1);
    EXPECT_LT(widest.size() + 1, sizeof(sockaddr_un::sun_path));
}

TEST(InstanceGuard, OneRunningCopyPerDirectoryAndTheSecondHandsOver) {
    Sandbox box;
    // A trailing slash here and none below: both forms must name the same directory.
    InstanceGuard first(box.dir().string() + "/");
    ASSERT_EQ(first.role(), InstanceRole::Running);
    ASSERT_GE(first.channel_fd(), 0);
    EXPECT_EQ(first.TakeShowRequest(), std::nullopt);

    // The lock is per open directory, so a second guard in this process meets it as another
    // copy would.
    InstanceGuard second(box.dir().string());
    ASSERT_EQ(second.role(), InstanceRole::Second);
    EXPECT_EQ(second.channel_fd(), -1);
    ASSERT_TRUE(second.AskToShow(""));
    // An empty id comes back as an empty string, which differs from nullopt.
    EXPECT_EQ(first.TakeShowRequest(), "");
    ASSERT_TRUE(second.AskToShow("id-1_TIME5"));
    ASSERT_TRUE(second.AskToShow("id-2_TIME6"));
    // Two queued requests are taken as one: the later id is returned and the queue is then empty.
    EXPECT_EQ(first.TakeShowRequest(), "id-2_TIME6");
    EXPECT_EQ(first.TakeShowRequest(), std::nullopt);
    // The directory holds nothing new: the lock and the channel create no file.
    EXPECT_TRUE(std::filesystem::is_empty(box.dir()));
}

TEST(InstanceGuard, ProgramReplacedByRenameStillMeetsTheRunningCopy) {
    Sandbox box;
    box.write("quorvel", "old program");
    InstanceGuard first(box.dir().string());
    ASSERT_EQ(first.role(), InstanceRole::Running);
    box.write("quorvel.new", "new program");
    // The lock follows the directory, so a program file replaced by rename still meets the running
    // copy.
    ASSERT_EQ(rename(box.path("quorvel.new").c_str(), box.path("quorvel").c_str()), 0);
    EXPECT_EQ(InstanceGuard(box.dir().string()).role(), InstanceRole::Second);
}

TEST(InstanceGuard, OtherDirectoriesAreIndependent) {
    Sandbox a, b;
    InstanceGuard in_a(a.dir().string());
    InstanceGuard in_b(b.dir().string());
    EXPECT_EQ(in_a.role(), InstanceRole::Running);
    EXPECT_EQ(in_b.role(), InstanceRole::Running);
    ASSERT_GE(in_b.channel_fd(), 0);
    InstanceGuard again_a(a.dir().string());
    // A request from a second copy in a reaches only a's channel.
    ASSERT_TRUE(again_a.AskToShow(""));
    EXPECT_EQ(in_b.TakeShowRequest(), std::nullopt);
    EXPECT_EQ(in_a.TakeShowRequest(), "");
}

TEST(InstanceGuard, LockEndsWithTheCopyThatHeldIt) {
    Sandbox box;
    {
        InstanceGuard first(box.dir().string());
        ASSERT_EQ(first.role(), InstanceRole::Running);
    }
    // Destroying the guard releases the lock.
    EXPECT_EQ(InstanceGuard(box.dir().string()).role(), InstanceRole::Running);

    // A copy killed outright leaves no stale lock and no stale channel behind.
    int ready[2];
    // The parent waits on the pipe until the child holds the guard.
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        InstanceGuard held(box.dir().string());
        char c = held.role() == InstanceRole::Running && held.channel_fd() >= 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(1);
        // Holds the guard until the parent kills the child.
        pause();
        _exit(0);
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    EXPECT_EQ(c, 'y');
    EXPECT_EQ(InstanceGuard(box.dir().string()).role(), InstanceRole::Second);
    // SIGKILL runs no destructors, so the lock and the channel must go with the process itself.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    InstanceGuard after(box.dir().string());
    EXPECT_EQ(after.role(), InstanceRole::Running);
    EXPECT_GE(after.channel_fd(), 0);
}

TEST(InstanceGuard, NoDirectoryMeansNoGuard) {
    Sandbox box;
    for (const std::string& dir : {std::string(), box.path("missing"), box.path("file")}) {
        // Written before each guard, so the "file" case meets a regular file.
        box.write("file", "");
        InstanceGuard guard(dir);
        EXPECT_EQ(guard.role(), InstanceRole::Unguarded) << dir;
        EXPECT_EQ(guard.channel_fd(), -1);
        // A timeout of 0 still gives false, since there is no channel to reach.
        EXPECT_FALSE(guard.AskToShow("", 0));
    }
}

// sun_path[0] stays zero from the reset, marking an abstract name; the returned length counts only
// the bytes used, e.g. a 10-character name gives offset + 11, since abstract names carry no
// terminator.
socklen_t abstract(const std::string& name, sockaddr_un& addr) {
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// The name the guard would derive for this directory and user; empty if stat fails.
std::string channel_name_of(const Sandbox& box) {
    struct stat st {};
    if (stat(box.dir().c_str(), &st) != 0) return {};
    return instance_channel_name(st.st_dev, st.st_ino, getuid());
}

TEST(InstanceGuard, TakenNameStillRunsButCannotBeReached) {
    Sandbox box;
    // Someone else holds the name first (another user can do so on a shared host).
    UniqueFd squatter(socket(AF_UNIX, SOCK_DGRAM, 0));
    sockaddr_un addr;
    socklen_t len = abstract(channel_name_of(box), addr);
    // Binding first takes the name, so the guard's own bind cannot get it.
    ASSERT_EQ(bind(squatter.get(), reinterpret_cast<sockaddr*>(&addr), len), 0);
    InstanceGuard first(box.dir().string());
    EXPECT_EQ(first.role(), InstanceRole::Running);
    // The lock alone still makes it the running copy, but it has no channel and so takes no
    // requests.
    EXPECT_EQ(first.channel_fd(), -1);
    EXPECT_EQ(first.TakeShowRequest(), std::nullopt);
}

TEST(InstanceGuard, SecondCopyGivesUpWhenNoChannelAppears) {
    Sandbox box;
    // The lock is held by something that never opens the channel.
    UniqueFd dir(open(box.dir().c_str(), O_RDONLY | O_DIRECTORY));
    // The lock is held on the directory while no channel ever exists.
    ASSERT_EQ(flock(dir.get(), LOCK_EX), 0);
    InstanceGuard second(box.dir().string());
    ASSERT_EQ(second.role(), InstanceRole::Second);
    // After waiting up to 100 for a channel, the second copy gives up with false.
    EXPECT_FALSE(second.AskToShow("", 100));
}

// Datagrams from another user are dropped: abstract names are visible to every user on the host.
TEST(InstanceGuard, RequestsFromOtherUsersAreIgnored) {
    // Sending as another user needs root.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
    Sandbox box;
    chmod(box.dir().c_str(), 0755);
    InstanceGuard first(box.dir().string());
    ASSERT_EQ(first.role(), InstanceRole::Running);
    std::string name = channel_name_of(box);
    int status = test::run_unprivileged([&] {
        int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un addr;
        socklen_t len = abstract(name, addr);
        return sendto(fd, "show", 4, 0, reinterpret_cast<sockaddr*>(&addr), len) == 4;
    });
    // A nonzero status counts as the send itself failing.
    ASSERT_EQ(status, 0) << "the stranger could not even send";
    // The stranger's datagram is dropped, not queued.
    EXPECT_EQ(first.TakeShowRequest(), std::nullopt);
    // The same request from this user is taken.
    ASSERT_TRUE(InstanceGuard(box.dir().string()).AskToShow(""));
    EXPECT_EQ(first.TakeShowRequest(), "");
}

}  // namespace
}  // namespace quorvel
