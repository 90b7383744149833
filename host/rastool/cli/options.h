// rastool's command line, parsed through the option table
// (cli/option_table.cpp).
#pragma once

#include <string>
#include <vector>

#include "host/rastool/cli/option_values.h"

// False with a message for a command line that cannot be run.
bool parseOptions(const std::vector<std::string>& arguments, Options* options, std::string* error);
