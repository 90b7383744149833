// Decimal numbers as rastool's command line and netpbm headers write them.
#pragma once

#include <stdint.h>

#include <string>

// The digits of text as a number, when there are 1 to 9 of them (so the value
// fits in 32 bits), nothing else, and the value is at most limit.
inline bool parseDecimal(const std::string& text, uint32_t limit, uint32_t* value) {
    if (text.empty() || text.size() > 9)
        return false;
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    *value = v;
    return v <= limit;
}
