# Install.cmake - what `cmake --install` puts in place (GNUInstallDirs):
#
#   lib/libvornflt.so.VERSION   with its SONAME link libvornflt.so.MAJOR and
#                               the development link libvornflt.so
#   include/vornflt.h           the public header
#   lib/cmake/vornflt/          vornfltConfig.cmake, its version file and the
#                               exported target vornflt::vornflt
#   lib/pkgconfig/vornflt.pc    for pkg-config, relative to where it lies
#
# The vorn command and its man page are installed by tools/. The static
# libraries of the codec and the host layers are part of libvornflt.so and
# of the tests, and are not installed.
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
install(FILES ${PROJECT_BINARY_DIR}/vornflt.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
