// GDK's side of tk::Image, for the toolkit's own files and its tests; app/ never includes it.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "toolkit/image.hpp"

namespace tk {

struct PixbufAccess {
    static GdkPixbuf* get(const Image& image) { return static_cast<GdkPixbuf*>(image.pixbuf_); }
};

// The image's pixbuf, still owned by the image; null for an empty image.
inline GdkPixbuf* pixbuf_of(const Image& image) {
    return PixbufAccess::get(image);
}

}  // namespace tk
