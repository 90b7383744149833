// The module's result codes in words, for messages that name the file and
// say what went wrong.
#pragma once

#include <stdint.h>

#include <string>

enum class ModuleCall { Info, Load, Save };

// What the result of fltInfo, fltLoad or fltSave means for the file handed to
// it. Every code gets a sentence; an unknown one is called so.
std::string resultText(int32_t result, ModuleCall call);
