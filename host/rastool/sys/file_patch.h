// Bytes of a finished file written over in place: the header fields a host
// sets in a file it owns once the writer has closed it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// Writes count bytes at offset of the regular file at path, which must
// already reach offset + count; false with the system's reason.
bool overwriteFileBytes(const std::string& path, uint64_t offset, const uint8_t* bytes, size_t count,
                        std::string* error);
