// An image held by the toolkit: a decoded icon, owned.
#pragma once

#include <string>

typedef struct _GdkPixbuf GdkPixbuf;

namespace tk {

// An image held by the toolkit (a decoded icon).
class Image {
  public:
    Image() = default;
    explicit Image(GdkPixbuf* pixbuf);  // takes ownership
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;
    // Reads an icon file whole. Throws "Unable to open file "<path>"" when it cannot be opened.
    static Image FromIconFile(const std::string& path);
    GdkPixbuf* pixbuf() const { return pixbuf_; }
    int width() const;
    int height() const;

  private:
    GdkPixbuf* pixbuf_ = nullptr;
};

}  // namespace tk
