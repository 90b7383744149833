// PNG through stb_image and stb_image_write (Debian's libstb-dev).
//
// Read: every PNG that stb reads; grey and grey-alpha become grey pictures,
// alpha is dropped (Sun Raster has none) and 16-bit samples are reduced to 8
// bits, each with a warning. Written: 8-bit grey for a grey source, else RGB.
#pragma once

#include <string>

#include "host/rastool/picture.h"

bool readPng(const std::string& path, Picture* picture, std::string* error, std::string* warning);
bool writePng(const std::string& path, const Picture& picture, std::string* error);
