// Reads the pixels of a PNG as Chromium writes its screenshots (8-bit RGB
// or RGBA, not interlaced), so that a test can see what a page shows.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

namespace suite::testing {

// The size of rgb is width * height * 3, whatever the file held: alpha is dropped while decoding.
struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // 3 bytes per pixel, row by row

    // Points at the three bytes of one pixel. The caller keeps x below width and y below height.
    // With a width of 10, pixel (2, 1) starts at byte (10 + 2) * 3 = 36.
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &rgb[(std::size_t(y) * width + x) * 3]; }
};

// Needs four bytes from at on. The cast to an unsigned byte comes first because char may be
// signed, and a negative value would spread ones into the higher bytes.
inline std::uint32_t big_endian(const std::string& s, std::size_t at) {
    return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint32_t(std::uint8_t(s[at + 3]));
}

inline Image decode_png(const std::string& file) {
    if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
        throw std::runtime_error("not a PNG file");
    }
    Image image;
    int channels = 0;
    std::string compressed;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC. The loop condition
    // guarantees that length and type can be read.
    for (std::size_t at = 8; at + 8 <= file.size();) {
        const std::uint32_t length = big_endian(file, at);
        const std::string type = file.substr(at + 4, 4);
        const std::string data = file.substr(at + 8, length);
        if (type == "IHDR") {
            image.width = big_endian(data, 0);
            image.height = big_endian(data, 4);
            const int depth = data[8], colour = data[9], interlace = data[12];
            // Colour type 2 is RGB and 6 is RGBA; 0 marks the others for refusal below.
            channels = colour == 2 ? 3 : colour == 6 ? 4 : 0;
            if (depth != 8 || channels == 0 || interlace != 0) {
                throw std::runtime_error("PNG of a kind this reader does not handle");
            }
        } else if (type == "IDAT") {
            // The IDAT chunks are pieces of one zlib stream, so they are joined before inflating.
            compressed += data;
        }
        at += 12 + length;
    }
    const std::size_t stride = std::size_t(image.width) * std::size_t(channels);
    // Each row has one filter byte in front: 2 RGB pixels take 1 + 6 bytes.
    std::vector<std::uint8_t> raw((stride + 1) * image.height);
    uLongf raw_size = raw.size();
    if (uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()) !=
            Z_OK ||
        raw_size != raw.size()) {
        throw std::runtime_error("PNG data does not inflate to its size");
    }
    // Undo each row's filter against the row above (already unfiltered).
    std::vector<std::uint8_t> pixels(stride * image.height);
    for (std::size_t y = 0; y < image.height; ++y) {
        const std::uint8_t filter = raw[y * (stride + 1)];
        const std::uint8_t* in = &raw[y * (stride + 1) + 1];
        std::uint8_t* out = &pixels[y * stride];
        const std::uint8_t* up = y > 0 ? &pixels[(y - 1) * stride] : nullptr;
        for (std::size_t i = 0; i < stride; ++i) {
            // The neighbours to the left, above and above left, a whole pixel away and zero
            // outside the image.
            const int a = i >= std::size_t(channels) ? out[i - channels] : 0;
            const int b = up != nullptr ? up[i] : 0;
            const int c = up != nullptr && i >= std::size_t(channels) ? up[i - channels] : 0;
            int predicted = 0;
            switch (filter) {
                case 0: predicted = 0; break;
                case 1: predicted = a; break;
                case 2: predicted = b; break;
                case 3: predicted = (a + b) / 2; break;
                case 4: {
                    // Paeth: the neighbour closest to a + b - c, ties going to a, then b. For 10,
                    // 20 and 15, p is 15 and c wins.
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                    break;
                }
                default: throw std::runtime_error("unknown PNG row filter");
            }
            // The sum wraps modulo 256: 250 + 10 gives 4.
            out[i] = std::uint8_t(in[i] + predicted);
        }
    }
    image.rgb.reserve(std::size_t(image.width) * image.height * 3);
    for (std::size_t p = 0; p < std::size_t(image.width) * image.height; ++p) {
        for (int k = 0; k < 3; ++k) {
            image.rgb.push_back(pixels[p * std::size_t(channels) + std::size_t(k)]);
        }
    }
    return image;
}

}  // namespace suite::testing
