// The pictures compiled into the program: the large buttons' pictures, drawn
// in app/icons/NAME.xpm and, at twice the size for scaled screens,
// NAME@2x.xpm, and the program's icon at the sizes its window carries,
// rendered from app/icons/farvelo.svg. The build turns each into pixels
// (pictures_to_code), so that the window reads and decodes no picture as it
// starts.
#pragma once

#include <QImage>
#include <cstdint>
#include <span>
#include <string_view>

struct Picture {
    const char* name;  // "copia", "copia@2x", "farvelo/32", ...
    int width;
    int height;
    // Premultiplied ARGB values in the toolkit's layout
    // (QImage::Format_ARGB32_Premultiplied), row after row.
    const std::uint32_t* pixels;
};

// Every picture, in the order the build was given them.
std::span<const Picture> pictures();

// The picture named `name`; none when there is no such picture.
const Picture* pictureNamed(std::string_view name);

// The picture as an image over its pixels, which nothing copies until the
// image is changed (a pixmap made from it has pixels of its own).
inline QImage imageOf(const Picture& picture) {
    return QImage(reinterpret_cast<const uchar*>(picture.pixels), picture.width, picture.height,
                  picture.width * static_cast<qsizetype>(sizeof *picture.pixels),
                  QImage::Format_ARGB32_Premultiplied);
}
