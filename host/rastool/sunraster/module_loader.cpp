/*
 * Keeps the module's entries after one successful load; a failed load is tried again.
 */
#include "host/rastool/sunraster/module_loader.h"

const ModuleEntries* ModuleLoader::get(std::string* error) {
    if (!loaded_) {
        if (!loadModule(&entries_, error))
            return nullptr;
        loaded_ = true;
    }
    return &entries_;
}
