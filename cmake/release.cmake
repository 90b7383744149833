# Release packages and installation (packaging/README.md lists what a package
# holds):
#   - the module, stripped, its debug information in a separate file named by
#     .gnu_debuglink; on Linux libsunras.so.1 (the soname) and libsunras.so
#     linked to it; on Win32 sunras.dll, its MinGW import library
#     lib/libsunras.dll.a, its MSVC import library lib/sunras.lib and the
#     lib/sunras.def both are made from;
#   - include/sunras.h, docs/hosting.md, the package's own README.md,
#     CHANGELOG.md, LICENSE, the kernel's ordinals as hostkernel.def,
#     examples/ and the toolchain files they build with;
#   - find_package(sunras) files (lib/cmake/sunras/) and, on Linux, a
#     pkg-config file (lib/pkgconfig/sunras.pc);
#   - rastool with the substitute kernel library and the module beside it in
#     bin/, and its manual page share/man/man1/rastool.1.
#
#   cmake --build --preset win32 --target package        # build/win32/sunras-VERSION-win32.zip
#   cmake --build --preset linux-i386 --target package   # build/linux-i386/sunras-VERSION-linux-i386.tar.gz
#   cmake --install build/win32 --prefix DIR             # the same layout in DIR

if(WIN32)
  set(SUNRAS_PACKAGE_PLATFORM win32)
  set(SUNRAS_MODULE_FILE sunras.dll)
  set(SUNRAS_MODULE_DESTINATION bin)
  set(CPACK_GENERATOR ZIP)
else()
  set(SUNRAS_PACKAGE_PLATFORM linux-i386)
  set(SUNRAS_MODULE_FILE libsunras.so.${PROJECT_VERSION_MAJOR})
  set(SUNRAS_MODULE_DESTINATION lib)
  set(CPACK_GENERATOR TGZ)
endif()
set(SUNRAS_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

# The build's binaries keep their debug information for the tests and
# debuggers; the released copies are stripped. The module's debug file comes
# along, named by its .gnu_debuglink; rastool and its kernel have none.
set(SUNRAS_RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
set(SUNRAS_RELEASE_MODULE ${SUNRAS_RELEASE_DIR}/${SUNRAS_MODULE_FILE})
set(SUNRAS_RELEASE_OUTPUTS ${SUNRAS_RELEASE_MODULE} ${SUNRAS_RELEASE_MODULE}.debug)
add_custom_command(OUTPUT ${SUNRAS_RELEASE_MODULE} ${SUNRAS_RELEASE_MODULE}.debug
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SUNRAS_RELEASE_DIR}
  COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:sunras> ${SUNRAS_RELEASE_MODULE}.debug
  COMMAND ${CMAKE_STRIP} --strip-all -o ${SUNRAS_RELEASE_MODULE} $<TARGET_FILE:sunras>
  # Run in the folder of both, so the link holds the bare file name.
  COMMAND ${CMAKE_COMMAND} -E chdir ${SUNRAS_RELEASE_DIR}
    ${CMAKE_OBJCOPY} --add-gnu-debuglink=${SUNRAS_MODULE_FILE}.debug ${SUNRAS_MODULE_FILE}
  DEPENDS sunras
  COMMENT "Stripped ${SUNRAS_MODULE_FILE} and ${SUNRAS_MODULE_FILE}.debug")

set(SUNRAS_RELEASE_TOOLS_DIR ${SUNRAS_RELEASE_DIR}/tools)
set(SUNRAS_RELEASE_TOOLS)
foreach(tool rastool hostkernel)
  set(stripped ${SUNRAS_RELEASE_TOOLS_DIR}/$<TARGET_FILE_NAME:${tool}>)
  add_custom_command(OUTPUT ${SUNRAS_RELEASE_TOOLS_DIR}/${tool}.stamp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SUNRAS_RELEASE_TOOLS_DIR}
    COMMAND ${CMAKE_STRIP} --strip-all -o ${stripped} $<TARGET_FILE:${tool}>
    COMMAND ${CMAKE_COMMAND} -E touch ${SUNRAS_RELEASE_TOOLS_DIR}/${tool}.stamp
    DEPENDS ${tool}
    COMMENT "Stripped $<TARGET_FILE_NAME:${tool}>")
  list(APPEND SUNRAS_RELEASE_OUTPUTS ${SUNRAS_RELEASE_TOOLS_DIR}/${tool}.stamp)
  list(APPEND SUNRAS_RELEASE_TOOLS ${stripped})
endforeach()

if(WIN32)
  # Import libraries of sunras.dll: callers reference the decorated
  # _fltInfo@4; -k makes the import by the plain name the DLL exports. MinGW's
  # ld takes libsunras.dll.a (GNU dlltool); MSVC's link.exe sunras.lib in its
  # own short import format (llvm-dlltool, as lib.exe makes it), which ld
  # takes too. Both are made in the release folder under their bare names, so
  # their members name no build folder. The .def is the module's without
  # DllMain, which no host calls.
  find_program(SUNRAS_LLVM_DLLTOOL llvm-dlltool REQUIRED)
  file(STRINGS ${CMAKE_SOURCE_DIR}/plugin/sunras.def SUNRAS_ENTRY_LINES REGEX "flt[A-Za-z]+=")
  string(REGEX REPLACE "([A-Za-z]+)=[A-Za-z]+(@[0-9]+) (@[0-9]+)" "\\1\\2 \\3" SUNRAS_IMPORT_LINES
    "${SUNRAS_ENTRY_LINES}")
  string(REPLACE ";" "\n" SUNRAS_IMPORT_LINES "${SUNRAS_IMPORT_LINES}")
  set(SUNRAS_IMPORT_DEF ${SUNRAS_RELEASE_DIR}/sunras.def)
  file(WRITE ${SUNRAS_IMPORT_DEF}
    "; The entry points of sunras.dll: __stdcall, decorated name @ordinal.\n"
    "; The package's import libraries are made from it with -k (imports by the plain\n"
    "; name): llvm-dlltool -m i386 -k -d sunras.def -l sunras.lib, dlltool -k ... -l libsunras.dll.a\n"
    "LIBRARY sunras.dll\nEXPORTS\n${SUNRAS_IMPORT_LINES}\n")
  add_custom_command(OUTPUT ${SUNRAS_RELEASE_DIR}/libsunras.dll.a ${SUNRAS_RELEASE_DIR}/sunras.lib
    COMMAND ${CMAKE_DLLTOOL} -k -d sunras.def -D sunras.dll -l libsunras.dll.a
    COMMAND ${SUNRAS_LLVM_DLLTOOL} -m i386 -k -d sunras.def -D sunras.dll -l sunras.lib
    WORKING_DIRECTORY ${SUNRAS_RELEASE_DIR}
    DEPENDS ${CMAKE_SOURCE_DIR}/plugin/sunras.def
    COMMENT "Import libraries libsunras.dll.a and sunras.lib of sunras.dll")
  list(APPEND SUNRAS_RELEASE_OUTPUTS ${SUNRAS_RELEASE_DIR}/libsunras.dll.a ${SUNRAS_RELEASE_DIR}/sunras.lib)
else()
  # libsunras.so for linking with -lsunras and for rastool, which loads it
  # from its own folder.
  add_custom_command(OUTPUT ${SUNRAS_RELEASE_DIR}/libsunras.so ${SUNRAS_RELEASE_TOOLS_DIR}/libsunras.so
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SUNRAS_RELEASE_TOOLS_DIR}
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${SUNRAS_MODULE_FILE} ${SUNRAS_RELEASE_DIR}/libsunras.so
    COMMAND ${CMAKE_COMMAND} -E create_symlink ../lib/${SUNRAS_MODULE_FILE} ${SUNRAS_RELEASE_TOOLS_DIR}/libsunras.so
    COMMENT "libsunras.so links")
  list(APPEND SUNRAS_RELEASE_OUTPUTS ${SUNRAS_RELEASE_DIR}/libsunras.so ${SUNRAS_RELEASE_TOOLS_DIR}/libsunras.so)
endif()
add_custom_target(sunras_release ALL DEPENDS ${SUNRAS_RELEASE_OUTPUTS})

# ---- the module, its import libraries and the build-system files ----------------
install(PROGRAMS ${SUNRAS_RELEASE_MODULE} DESTINATION ${SUNRAS_MODULE_DESTINATION})
install(FILES ${SUNRAS_RELEASE_MODULE}.debug DESTINATION ${SUNRAS_MODULE_DESTINATION})
include(CMakePackageConfigHelpers)
set(SUNRAS_CONFIG_DIR ${CMAKE_BINARY_DIR}/package-config)
if(WIN32)
  install(FILES ${SUNRAS_RELEASE_DIR}/libsunras.dll.a ${SUNRAS_RELEASE_DIR}/sunras.lib ${SUNRAS_IMPORT_DEF}
    DESTINATION lib)
  set(SUNRAS_PC_PLATFORM "Win32, MinGW: -lsunras links lib/libsunras.dll.a")
else()
  install(FILES ${SUNRAS_RELEASE_DIR}/libsunras.so DESTINATION lib)
  set(SUNRAS_PC_PLATFORM "Linux i386: build with -m32")
endif()
configure_file(${SUNRAS_PACKAGING_DIR}/sunras.pc.in ${SUNRAS_CONFIG_DIR}/sunras.pc @ONLY)
install(FILES ${SUNRAS_CONFIG_DIR}/sunras.pc DESTINATION lib/pkgconfig)
configure_file(${SUNRAS_PACKAGING_DIR}/sunrasConfig.cmake.in ${SUNRAS_CONFIG_DIR}/sunrasConfig.cmake @ONLY)
write_basic_package_version_file(${SUNRAS_CONFIG_DIR}/sunrasConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${SUNRAS_CONFIG_DIR}/sunrasConfig.cmake ${SUNRAS_CONFIG_DIR}/sunrasConfigVersion.cmake
  DESTINATION lib/cmake/sunras)

# ---- the host developer's kit ------------------------------------------------------
install(FILES ${CMAKE_SOURCE_DIR}/include/sunras.h DESTINATION include)
install(FILES ${CMAKE_SOURCE_DIR}/docs/hosting.md DESTINATION docs)
install(FILES ${SUNRAS_PACKAGING_DIR}/README.md ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_SOURCE_DIR}/LICENSE
  DESTINATION .)
# The kernel's exports for MSVC's linker: the plain name at its ordinal, one
# line each. link.exe and lld-link find the decorated _hostOpen@12 for the
# plain name, export the plain name, and give the import library the
# decorated one, which a host compiled against sunras.h references. (A line
# hostOpen=_hostOpen@12 exports the same, but its import library defines
# _hostOpen, and such a host does not link.)
file(STRINGS ${CMAKE_SOURCE_DIR}/plugin/hostkernel.def SUNRAS_KERNEL_LINES REGEX "^ *[A-Za-z]+@[0-9]+ @[0-9]+")
string(REGEX REPLACE " *([A-Za-z]+)@[0-9]+ (@[0-9]+)" "    \\1 \\2\n" SUNRAS_KERNEL_MSVC_LINES "${SUNRAS_KERNEL_LINES}")
string(REPLACE ";" "" SUNRAS_KERNEL_MSVC_LINES "${SUNRAS_KERNEL_MSVC_LINES}")
set(SUNRAS_KERNEL_MSVC_DEF ${SUNRAS_CONFIG_DIR}/hostkernel-msvc.def)
file(WRITE ${SUNRAS_KERNEL_MSVC_DEF}
  "; Exports of a host's kernel DLL at the ordinals that sunras.dll imports the\n"
  "; nine services by (docs/hosting.md), for MSVC's linker (link /def:, lld-link),\n"
  "; which binds each plain name to the __stdcall symbol _name@N. No dllexport on\n"
  "; the services.\n"
  "LIBRARY hostkernel\nEXPORTS\n${SUNRAS_KERNEL_MSVC_LINES}")
install(FILES ${SUNRAS_KERNEL_EXPORT_DEF} ${SUNRAS_KERNEL_MSVC_DEF} DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/examples/CMakeLists.txt ${CMAKE_SOURCE_DIR}/examples/example_host.c
  ${CMAKE_SOURCE_DIR}/examples/example_kernel.c ${CMAKE_SOURCE_DIR}/examples/example_kernel.h
  ${CMAKE_SOURCE_DIR}/examples/check_with_reader.cmake DESTINATION examples)
# The kit's host and kernel, which check the guide's statements against the
# module (docs/hosting.md cites them).
install(FILES ${CMAKE_SOURCE_DIR}/tests/package/kit/CMakeLists.txt ${CMAKE_SOURCE_DIR}/tests/package/kit/kit_host.c
  ${CMAKE_SOURCE_DIR}/tests/package/kit/kit_host.cpp ${CMAKE_SOURCE_DIR}/tests/package/kit/kit_kernel.c
  ${CMAKE_SOURCE_DIR}/tests/package/kit/kit_kernel.h ${CMAKE_SOURCE_DIR}/tests/package/kit/doc_host.c
  ${CMAKE_SOURCE_DIR}/tests/package/kit/kit_rival.c DESTINATION kit)
install(FILES ${CMAKE_SOURCE_DIR}/tests/package/msvc/msvc_host.c ${CMAKE_SOURCE_DIR}/tests/package/msvc/msvc_kernel.c
  ${CMAKE_SOURCE_DIR}/tests/package/msvc/msvc_kernel.h ${CMAKE_SOURCE_DIR}/tests/package/msvc/msvc_win32.h
  ${CMAKE_SOURCE_DIR}/tests/package/msvc/kernel32.def DESTINATION kit/msvc)
install(FILES ${SUNRAS_PACKAGING_DIR}/toolchains/linux-i386.cmake ${SUNRAS_PACKAGING_DIR}/toolchains/mingw-i686.cmake
  DESTINATION toolchains)

# ---- rastool for users -----------------------------------------------------------
# bin/: rastool loads the kernel library and the module from its own folder.
install(PROGRAMS ${SUNRAS_RELEASE_TOOLS} DESTINATION bin)
if(NOT WIN32)
  install(FILES ${SUNRAS_RELEASE_TOOLS_DIR}/libsunras.so DESTINATION bin)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/docs/rastool.1 DESTINATION share/man/man1)

set(CPACK_PACKAGE_NAME sunras)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(SUNRAS_PACKAGE_NAME sunras-${PROJECT_VERSION}-${SUNRAS_PACKAGE_PLATFORM})
set(CPACK_PACKAGE_FILE_NAME ${SUNRAS_PACKAGE_NAME})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Sun Raster image filter module")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
include(CPack)

# The package as a host developer gets it: made with cpack, unpacked, its
# files checked, the example and the kit's hosts (C and C++, through
# find_package and pkg-config) built against the unpacked package with its
# toolchain files and run against the unpacked module (under wine for Win32),
# and rastool run from it. A sanitized module cannot be loaded into a program
# built without the sanitizers, so that build has no such test.
if(NOT SUNRAS_SANITIZE)
  add_test(NAME release_package
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/check_package.sh
      ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR}/CPackConfig.cmake ${CMAKE_BINARY_DIR}/package-test
      ${SUNRAS_PACKAGE_NAME} ${SUNRAS_PACKAGE_PLATFORM} ${SUNRAS_MODULE_DESTINATION}/${SUNRAS_MODULE_FILE}
      ${PROJECT_VERSION} ${CMAKE_GENERATOR} ${CMAKE_OBJDUMP} ${SUNRAS_KERNEL_LIBRARY}
      ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR})
  set_tests_properties(release_package PROPERTIES ENVIRONMENT "WINEDEBUG=-all")
  sunras_require_wine_prefix()
endif()
