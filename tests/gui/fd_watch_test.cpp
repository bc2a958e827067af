/*
 * Checks tk::FdWatch against real pipes on GLib's default main context. Each test makes a Pipe,
 * wraps its read end in a watch, writes bytes with put, then runs the loop through pump,
 * pump_until or a nested GMainLoop and checks what the handler recorded. The tests cover handlers
 * firing once data is readable, a nested loop, a destroyed watch or descriptor -1 doing nothing,
 * hang-up ending the source, and thrown errors reaching the error report.
 */
#include "toolkit/fd_watch.hpp"

#include <unistd.h>

#include <stdexcept>

#include "gui/gui_support.hpp"

namespace quorvel::test {
namespace {

// Owns both ends of a pipe; close_writer sets its end to -1, and the destructor skips that end so
// it is not closed twice.
struct Pipe {
    int fds[2];
    Pipe() {
        if (pipe(fds) != 0) std::abort();
    }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    int read_end() const { return fds[0]; }
    // ASSERT_EQ inside a void helper returns only from put on failure, not from the calling test.
    void put(char c) { ASSERT_EQ(write(fds[1], &c, 1), 1); }
    void close_writer() {
        close(fds[1]);
        fds[1] = -1;
    }
    // Returns 0 when read yields no byte, as at end of file once the writer is closed; with the
    // writer open and the pipe empty it blocks, so tests call it only from a handler after data
    // arrived.
    char take() {
        char c = 0;
        return read(fds[0], &c, 1) == 1 ? c : 0;
    }
};

class FdWatchTest : public ::testing::Test {
  protected:
    void SetUp() override { init_gtk(); }
};

TEST_F(FdWatchTest, HandlerRunsFromTheLoopWhenDataArrives) {
    Pipe p;
    std::string got;
    tk::FdWatch watch(p.read_end(), [&] { got += p.take(); });
    // A pump before any write shows that the watch does not fire on an empty pipe.
    pump();
    EXPECT_EQ(got, "");
    p.put('a');
    // Each byte is waited for before the next is written, so the string holds one handler call per
    // byte, in order.
    ASSERT_TRUE(pump_until([&] { return got == "a"; }));
    p.put('b');
    ASSERT_TRUE(pump_until([&] { return got == "ab"; }));
    pump();
    EXPECT_EQ(got, "ab");
}

TEST_F(FdWatchTest, HandlerRunsInsideANestedLoop) {
    Pipe p;
    bool called = false;
    GMainLoop* nested = g_main_loop_new(nullptr, FALSE);
    tk::FdWatch watch(p.read_end(), [&] {
        p.take();
        called = true;
        g_main_loop_quit(nested);
    });
    p.put('x');
    // A modal box or window runs a loop of its own on the default context.
    guint guard = g_timeout_add_seconds(
        10,
        +[](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        nested);
    g_main_loop_run(nested);
    if (called) g_source_remove(guard);  // otherwise it fired and is gone
    g_main_loop_unref(nested);
    EXPECT_TRUE(called);
}

TEST_F(FdWatchTest, NothingWatchedAfterDestructionOrForANegativeDescriptor) {
    Pipe p;
    int calls = 0;
    {
        tk::FdWatch watch(p.read_end(), [&] { ++calls; });
    }
    // Descriptor -1 watches nothing; the first watch is already destroyed, so the written byte
    // must reach neither handler.
    tk::FdWatch none(-1, [&] { ++calls; });
    p.put('a');
    pump();
    EXPECT_EQ(calls, 0);
}

TEST_F(FdWatchTest, HangUpEndsTheWatchInsteadOfWakingForever) {
    Pipe p;
    int calls = 0;
    tk::FdWatch watch(p.read_end(), [&] {
        ++calls;
        p.take();
    });
    p.put('a');
    // Closing the writer after one byte leaves the read end both readable and hung up.
    p.close_writer();
    ASSERT_TRUE(pump_until([&] { return calls >= 1; }));
    pump();
    // The source is gone: the loop has nothing left to do for the dead pipe.
    EXPECT_FALSE(g_main_context_pending(nullptr));
    // Exactly one call: the byte is consumed, and once the pipe is hung up the handler is not
    // called again.
    EXPECT_EQ(calls, 1);
}

TEST_F(FdWatchTest, HandlerErrorsGoToTheErrorReport) {
    // Answers the error box with OK and records its request, so the test neither blocks on a modal
    // box nor ends the process.
    BoxAnswers answers(tk::ModalResult::OK);
    Pipe p;
    tk::FdWatch watch(p.read_end(), [&] {
        p.take();
        throw std::runtime_error("Broken request");
    });
    p.put('a');
    ASSERT_TRUE(pump_until([&] { return !answers.asked.empty(); }));
    // The report adds a full stop to the message, so the box text holds "Broken request.".
    EXPECT_NE(answers.asked[0].text.find("Broken request."), std::string::npos);
}

}  // namespace
}  // namespace quorvel::test
