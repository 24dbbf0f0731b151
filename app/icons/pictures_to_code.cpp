// Build-time tool: turns pictures into C++ arrays of pixels (app/pictures.h),
// so that the program shows them without reading or decoding a picture at
// run time.
//
// Usage: pictures_to_code OUTPUT.cpp NAME=FILE...
//
// Each FILE is read by the toolkit's own readers (XPM, PNG) and written as
// 32-bit premultiplied ARGB values in the toolkit's layout
// (QImage::Format_ARGB32_Premultiplied), row after row, under NAME.
#include <QImage>
#include <QString>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Named {
    std::string name;
    std::string file;
};

// Writes the picture's pixels as an array named `array`; its size, or none
// when the file holds no picture.
std::optional<QSize> writePixels(std::ostream& out, const Named& picture, const std::string& array) {
    const QImage read(QString::fromStdString(picture.file));
    if (read.isNull()) {
        std::cerr << "pictures_to_code: " << picture.file << " holds no picture\n";
        return std::nullopt;
    }
    const QImage image = read.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    out << "constexpr std::uint32_t " << array << "[" << image.width() * image.height() << "] = {";
    char value[16];
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        out << "\n   ";
        for (int x = 0; x < image.width(); ++x) {
            std::snprintf(value, sizeof value, " 0x%08X,", static_cast<unsigned>(row[x]));
            out << value;
        }
    }
    out << "\n};\n\n";
    return image.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: pictures_to_code OUTPUT.cpp NAME=FILE...\n";
        return 2;
    }
    std::vector<Named> named;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        const std::size_t equals = argument.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == argument.size()) {
            std::cerr << "pictures_to_code: not NAME=FILE: " << argument << "\n";
            return 2;
        }
        named.push_back({argument.substr(0, equals), argument.substr(equals + 1)});
    }

    std::ostringstream code;
    code << "// Written at build time by pictures_to_code.\n"
            "#include \"app/pictures.h\"\n\n"
            "#include <algorithm>\n\n"
            "namespace {\n\n";
    std::vector<QSize> sizes;
    for (std::size_t i = 0; i < named.size(); ++i) {
        const std::optional<QSize> size = writePixels(code, named[i], "picture" + std::to_string(i));
        if (!size) {
            return 1;
        }
        sizes.push_back(*size);
    }
    code << "constexpr Picture Pictures[] = {\n";
    for (std::size_t i = 0; i < named.size(); ++i) {
        code << "    {\"" << named[i].name << "\", " << sizes[i].width() << ", " << sizes[i].height() << ", picture"
             << i << "},\n";
    }
    code << "};\n\n"
            "}  // namespace\n\n"
            "std::span<const Picture> pictures() { return Pictures; }\n\n"
            "const Picture* pictureNamed(std::string_view name) {\n"
            "    const auto found = std::ranges::find_if(Pictures, [name](const Picture& p) { return p.name == name; "
            "});\n"
            "    return found == std::end(Pictures) ? nullptr : found;\n"
            "}\n";

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << code.str();
    out.close();
    if (!out) {
        std::cerr << "pictures_to_code: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
