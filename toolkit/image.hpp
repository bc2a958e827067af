// An image held by the toolkit: a decoded icon, owned.
#pragma once

#include <string>

namespace tk {

// An image held by the toolkit (a decoded icon). What it holds is the toolkit's business:
// toolkit/pixbuf.hpp gives GDK's side to the toolkit's own files and its tests.
class Image {
  public:
    Image() = default;
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;
    // Reads an icon file whole. Throws "Unable to open file "<path>"" when it cannot be opened.
    static Image FromIconFile(const std::string& path);
    // Decodes an image of a resource bundle compiled into the program; throws when it is absent.
    static Image FromResource(const std::string& resource_path);
    int width() const;
    int height() const;

  private:
    friend struct PixbufAccess;
    explicit Image(void* pixbuf) : pixbuf_(pixbuf) {}  // takes ownership
    // A GdkPixbuf, owned. Untyped so that what uses the toolkit never sees GDK's types.
    void* pixbuf_ = nullptr;
};

}  // namespace tk
