/*
 * Runs a handler, through guarded, each time GLib's default main loop finds a descriptor readable;
 * the source id in source_ ties the watch to the object's lifetime.
 */
#include "toolkit/fd_watch.hpp"

#include <glib-unix.h>

#include "toolkit/application.hpp"

namespace tk {

FdWatch::FdWatch(int fd, std::function<void()> on_readable) : on_readable_(std::move(on_readable)) {
    if (fd < 0) return;
    auto ready = +[](gint, GIOCondition condition, gpointer self) -> gboolean {
        auto* watch = static_cast<FdWatch*>(self);
        if (condition & G_IO_IN) guarded([&] { watch->on_readable_(); });
        // An error or hang-up would wake the loop forever; stop watching.
        if (condition & (G_IO_ERR | G_IO_HUP | G_IO_NVAL)) {
            // Cleared first, so the destructor does not try to remove a source that GLib is
            // already dropping.
            watch->source_ = 0;
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    };
    source_ =
        g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_ERR | G_IO_HUP), ready, this);
}

FdWatch::~FdWatch() {
    if (source_) g_source_remove(source_);
}

}  // namespace tk
