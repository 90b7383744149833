# Release packages and installation: the module (stripped, its debug
# information in a separate file named by .gnu_debuglink), include/sunras.h,
# docs/hosting.md, README.md, LICENSE, the kernel's ordinals as hostkernel.def
# and examples/.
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
  set(SUNRAS_MODULE_FILE libsunras.so)
  set(SUNRAS_MODULE_DESTINATION lib)
  set(CPACK_GENERATOR TGZ)
endif()

# The build's module keeps its debug information for the tests and debuggers;
# the released copy is stripped and points to its debug file.
set(SUNRAS_RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
set(SUNRAS_RELEASE_MODULE ${SUNRAS_RELEASE_DIR}/${SUNRAS_MODULE_FILE})
add_custom_command(OUTPUT ${SUNRAS_RELEASE_MODULE} ${SUNRAS_RELEASE_MODULE}.debug
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SUNRAS_RELEASE_DIR}
  COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:sunras> ${SUNRAS_RELEASE_MODULE}.debug
  COMMAND ${CMAKE_STRIP} --strip-all -o ${SUNRAS_RELEASE_MODULE} $<TARGET_FILE:sunras>
  # Run in the folder of both, so the link holds the bare file name.
  COMMAND ${CMAKE_COMMAND} -E chdir ${SUNRAS_RELEASE_DIR}
    ${CMAKE_OBJCOPY} --add-gnu-debuglink=${SUNRAS_MODULE_FILE}.debug ${SUNRAS_MODULE_FILE}
  DEPENDS sunras
  COMMENT "Stripped ${SUNRAS_MODULE_FILE} and ${SUNRAS_MODULE_FILE}.debug")
add_custom_target(sunras_release ALL DEPENDS ${SUNRAS_RELEASE_MODULE} ${SUNRAS_RELEASE_MODULE}.debug)

install(PROGRAMS ${SUNRAS_RELEASE_MODULE} DESTINATION ${SUNRAS_MODULE_DESTINATION})
install(FILES ${SUNRAS_RELEASE_MODULE}.debug DESTINATION ${SUNRAS_MODULE_DESTINATION})
install(FILES ${CMAKE_SOURCE_DIR}/include/sunras.h DESTINATION include)
install(FILES ${CMAKE_SOURCE_DIR}/docs/hosting.md DESTINATION docs)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION .)
install(FILES ${SUNRAS_KERNEL_EXPORT_DEF} DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/examples/CMakeLists.txt ${CMAKE_SOURCE_DIR}/examples/example_host.c
  ${CMAKE_SOURCE_DIR}/examples/example_kernel.c ${CMAKE_SOURCE_DIR}/examples/example_kernel.h DESTINATION examples)

set(CPACK_PACKAGE_NAME sunras)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(SUNRAS_PACKAGE_NAME sunras-${PROJECT_VERSION}-${SUNRAS_PACKAGE_PLATFORM})
set(CPACK_PACKAGE_FILE_NAME ${SUNRAS_PACKAGE_NAME})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Sun Raster image filter module")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
include(CPack)

# The package as a host developer gets it: made with cpack, unpacked, the
# example built against the unpacked header and run against the unpacked
# module (under wine for Win32). A sanitized module cannot be loaded into a
# program built without the sanitizers, so that build has no such test.
if(NOT SUNRAS_SANITIZE)
  add_test(NAME release_package
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/check_package.sh
      ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR}/CPackConfig.cmake ${CMAKE_BINARY_DIR}/package-test
      ${SUNRAS_PACKAGE_NAME} ${SUNRAS_PACKAGE_PLATFORM} ${SUNRAS_MODULE_DESTINATION}/${SUNRAS_MODULE_FILE}
      ${PROJECT_VERSION} ${CMAKE_TOOLCHAIN_FILE} ${CMAKE_GENERATOR} ${CMAKE_OBJDUMP} ${SUNRAS_KERNEL_LIBRARY}
      ${CMAKE_SOURCE_DIR}/tests)
  set_tests_properties(release_package PROPERTIES ENVIRONMENT "WINEDEBUG=-all")
  sunras_require_wine_prefix()
endif()
