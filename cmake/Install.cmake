# Install.cmake - what `cmake --install` puts in place (GNUInstallDirs):
#
#   lib/libvorn.so.VERSION      libvorn, with its SONAME link libvorn.so.MAJOR
#                               and the development link libvorn.so
#   include/vorn.h              its public header
#   lib/cmake/vorn/             vornConfig.cmake, its version file and the
#                               exported target vorn::vorn
#   lib/pkgconfig/vorn.pc       for pkg-config, relative to where it lies
#   share/man/man3/vorn.3       its manual page
#
#   lib/libvornflt.so.VERSION   the filter library, with its SONAME link
#                               libvornflt.so.MAJOR and libvornflt.so
#   include/vornflt.h           its public header
#   lib/cmake/vornflt/          vornfltConfig.cmake, its version file and the
#                               exported target vornflt::vornflt
#   lib/pkgconfig/vornflt.pc    for pkg-config, relative to where it lies
#
# The vorn command and its man page are installed by tools/. The static
# libraries of the codec and the host layers are part of the two shared
# libraries and of the tests, and are not installed.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VORN_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vornflt)

target_include_directories(vornflt PUBLIC
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS vornflt EXPORT vornfltTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/filter/vornflt.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT vornfltTargets NAMESPACE vornflt::
        DESTINATION ${VORN_CMAKE_PACKAGE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vornfltConfig.cmake.in
    ${PROJECT_BINARY_DIR}/vornfltConfig.cmake
    INSTALL_DESTINATION ${VORN_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vornfltConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vornfltConfig.cmake
              ${PROJECT_BINARY_DIR}/vornfltConfigVersion.cmake
        DESTINATION ${VORN_CMAKE_PACKAGE_DIR})

# The .pc file finds the prefix from its own place, so the tree can be
# installed under any --prefix (or DESTDIR) and moved.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VORN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(VORN_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(VORN_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH VORN_PC_UP "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" VORN_PC_UP "${VORN_PC_UP}")
  set(VORN_PC_PREFIX "\${pcfiledir}/${VORN_PC_UP}")
  set(VORN_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(VORN_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/vornflt.pc.in
               ${PROJECT_BINARY_DIR}/vornflt.pc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/vorn.pc.in
               ${PROJECT_BINARY_DIR}/vorn.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vornflt.pc ${PROJECT_BINARY_DIR}/vorn.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# libvorn: the library (target libvorn, exported as vorn::vorn), vorn.h,
# its CMake package and its manual page.
set(VORN_API_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vorn)

target_include_directories(libvorn PUBLIC
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS libvorn EXPORT vornTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/libvorn/vorn.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT vornTargets NAMESPACE vorn::
        DESTINATION ${VORN_API_PACKAGE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vornConfig.cmake.in
    ${PROJECT_BINARY_DIR}/vornConfig.cmake
    INSTALL_DESTINATION ${VORN_API_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vornConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vornConfig.cmake
              ${PROJECT_BINARY_DIR}/vornConfigVersion.cmake
        DESTINATION ${VORN_API_PACKAGE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/libvorn/vorn.3
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
