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

# Installs `target` with its public `header` as the CMake package
# `package` (lib/cmake/PACKAGE/: PACKAGEConfig.cmake from
# cmake/PACKAGEConfig.cmake.in, its version file and the exported target
# PACKAGE::NAME).
function(vorn_install_package target package header)
  set(dir ${CMAKE_INSTALL_LIBDIR}/cmake/${package})
  target_include_directories(${target} PUBLIC
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  install(TARGETS ${target} EXPORT ${package}Targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT ${package}Targets NAMESPACE ${package}:: DESTINATION ${dir})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/${package}Config.cmake.in
      ${PROJECT_BINARY_DIR}/${package}Config.cmake INSTALL_DESTINATION ${dir})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/${package}ConfigVersion.cmake
      VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/${package}Config.cmake
                ${PROJECT_BINARY_DIR}/${package}ConfigVersion.cmake
          DESTINATION ${dir})
endfunction()

vorn_install_package(vornflt vornflt ${PROJECT_SOURCE_DIR}/filter/vornflt.h)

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
vorn_install_package(libvorn vorn ${PROJECT_SOURCE_DIR}/libvorn/vorn.h)
install(FILES ${PROJECT_SOURCE_DIR}/libvorn/vorn.3
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
