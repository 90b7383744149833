/*
 * Converts between PNG files and the three-byte RGB pixels of a Picture, with stb doing the
 * decoding and encoding. Reading decodes the whole file into a block owned by stb, spreads or
 * trims its channels into the picture's own buffer and frees the block. Writing passes the
 * picture's pixels on directly, or first squeezes them to one byte each when the shape is marked
 * grey.
 */
#include "host/rastool/png_io.h"

#include <string.h>

#include <vector>

// The one translation unit that holds stb's code.
#define STBI_ONLY_PNG
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>

#include "host/rastool/file_io.h"

bool readPng(const std::string& path, Picture* picture, std::string* error, std::string* warning) {
    int width = 0, height = 0, channels = 0;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = "cannot open the file (" + systemErrorText(errno) + ")";
        return false;
    }
    // Has to be asked before decoding, which delivers 8-bit samples whatever the file holds. stb
    // puts the file position back, so the load below still starts at the signature.
    const bool deep = stbi_is_16_bit_from_file(file) != 0;
    // The last argument 0 keeps the file's own channel count: 1 grey, 2 grey and alpha, 3 RGB, 4
    // RGB and alpha.
    uint8_t* pixels = stbi_load_from_file(file, &width, &height, &channels, 0);
    fclose(file);
    if (pixels == nullptr) {
        *error = std::string("not a PNG file rastool can read (") + stbi_failure_reason() + ")";
        return false;
    }
    picture->shape.width = static_cast<uint32_t>(width);
    picture->shape.height = static_cast<uint32_t>(height);
    picture->shape.grey = channels <= 2;
    picture->shape.naturalDepth = channels <= 2 ? 8 : 24;
    bool translucent = false;
    const bool fits = allocatePicture(picture, error);
    // A failed allocation does not return here, because stb's block must still be freed below.
    if (fits) {
        const uint8_t* in = pixels;
        uint8_t* out = picture->pixels.data();
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        for (size_t i = 0; i < count; ++i, in += channels, out += 3) {
            if (channels <= 2) {
                out[0] = out[1] = out[2] = in[0];
            } else {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            }
            // Alpha is the last channel. A file whose alpha is 255 throughout loses nothing and
            // gets no warning.
            if ((channels == 2 || channels == 4) && in[channels - 1] != 255)
                translucent = true;
        }
    }
    stbi_image_free(pixels);
    std::string notes;
    if (deep)
        notes = "16-bit samples reduced to 8 bits (Sun Raster has at most 8 bits a sample)";
    if (translucent)
        notes += std::string(notes.empty() ? "" : "; ") + "transparency dropped (Sun Raster has no alpha channel)";
    *warning = notes;
    return fits;
}

bool writePng(const std::string& path, const Picture& picture, std::string* error) {
    const uint32_t width = picture.shape.width, height = picture.shape.height;
    if (width == 0 || height == 0) {
        *error = "a PNG cannot hold an image without pixels";
        return false;
    }
    // The row length is passed as an int: the widest image let through, 715827882 pixels, gives
    // 2147483646 bytes.
    if (width > 0x7FFFFFFF / 3) {
        *error = "the image is too wide for PNG";
        return false;
    }
    int written;
    if (picture.shape.grey) {
        std::vector<uint8_t> grey(static_cast<size_t>(width) * height);
        const uint8_t* in = picture.pixels.data();
        // The three bytes of a grey pixel are equal, so the first one stands for it.
        for (size_t i = 0; i < grey.size(); ++i, in += 3) grey[i] = in[0];
        written = stbi_write_png(path.c_str(), static_cast<int>(width), static_cast<int>(height), 1, grey.data(),
                                 static_cast<int>(width));
    } else {
        written = stbi_write_png(path.c_str(), static_cast<int>(width), static_cast<int>(height), 3,
                                 picture.pixels.data(), static_cast<int>(width * 3));
    }
    if (!written) {
        *error = "writing the PNG failed (cannot create the file, the disk is full, or memory ran out)";
        // Leaves no half-written file behind.
        removeFile(path);
        return false;
    }
    return true;
}
