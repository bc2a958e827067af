/*
 * Owns one reference to a GdkPixbuf, built from an icon file or from a compiled-in resource. A
 * move hands the reference over and leaves the source empty, so only the last Image holding a
 * pixbuf unreferences it. An empty image reports 0 for width and height. Any failure to load
 * becomes a std::runtime_error.
 */
#include "toolkit/image.hpp"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

#include "toolkit/pixbuf.hpp"

namespace tk {

Image::~Image() {
    if (pixbuf_) g_object_unref(pixbuf_);
}
Image::Image(Image&& other) noexcept : pixbuf_(std::exchange(other.pixbuf_, nullptr)) {}
Image& Image::operator=(Image&& other) noexcept {
    if (this != &other) {
        if (pixbuf_) g_object_unref(pixbuf_);
        pixbuf_ = std::exchange(other.pixbuf_, nullptr);
    }
    return *this;
}

Image Image::FromIconFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("Unable to open file \"" + path + "\"");
    // The bytes go to the decoder as they are read; it decodes once it has the whole file.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("ico", nullptr);
    bool decoded = loader != nullptr;
    bool read_failed = false;
    size_t total = 0;
    char buf[65536];
    // An icon file is small; a huge one is not an icon we can use.
    while (decoded && total <= (16u << 20)) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            read_failed = n < 0;
            break;
        }
        total += static_cast<size_t>(n);
        decoded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(buf),
                                          static_cast<gsize>(n), nullptr);
    }
    close(fd);
    GdkPixbuf* pixbuf = nullptr;
    if (loader) {
        // The loader is closed even after a failed write. Its result is combined with the earlier
        // one, so an image the loader cannot finish also counts as undecoded.
        decoded = gdk_pixbuf_loader_close(loader, nullptr) && decoded;
        // The loader drops its own reference together with g_object_unref(loader), so the Image
        // takes a reference of its own first.
        if (decoded && !read_failed && (pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)))
            g_object_ref(pixbuf);
        g_object_unref(loader);
    }
    if (read_failed) throw std::runtime_error("Unable to read file \"" + path + "\"");
    if (!pixbuf) throw std::runtime_error("\"" + path + "\" is not a readable icon file");
    return Image(pixbuf);
}

Image Image::FromResource(const std::string& resource_path) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_resource(resource_path.c_str(), &error);
    if (pixbuf == nullptr) {
        std::string message = error ? error->message : resource_path;
        g_clear_error(&error);
        throw std::runtime_error(message);
    }
    return Image(pixbuf);
}

int Image::width() const {
    return pixbuf_ ? gdk_pixbuf_get_width(pixbuf_of(*this)) : 0;
}
int Image::height() const {
    return pixbuf_ ? gdk_pixbuf_get_height(pixbuf_of(*this)) : 0;
}

}  // namespace tk
