// The module's result codes in words, for messages that name the file and
// say what went wrong.
#pragma once

#include <stdint.h>

#include <string>

enum class ModuleCall { Info, Load, Save };

// What the result of fltInfo, fltLoad or fltSave means for the file handed to
// it. Every code gets a sentence; an unknown one is called so. systemError is
// the errno the kernel's failed call left (0: none known): a failed open,
// create or write then says the system's reason.
std::string resultText(int32_t result, ModuleCall call, int systemError = 0);
