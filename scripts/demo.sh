#!/usr/bin/env bash
# Builds the module and the substitute host, then identifies bundled Sun
# Raster files through the built module.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset linux-i386 >/dev/null
cmake --build --preset linux-i386
build/linux-i386/bin/module_loading_tests --gtest_filter='ModuleLoading.*'
