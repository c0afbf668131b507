# Win32Filter.cmake - the filter as a 32-bit Windows DLL (toolchain
# cmake/mingw-i686.cmake, preset mingw), and its tests under wine.
#
# Included by the top-level CMakeLists.txt after the codec library; the
# native shared library, its tools and its test suite are not built here.
#
#   vornflt.dll    the filter: DllMain @1, fltInfo @100, fltLoad @101,
#                  fltSave @102 (host/win32_vornflt.def.in); it imports the
#                  eight kernel services by ordinal only from
#                  VORN_HOST_KERNEL_DLL and no compiler runtime DLL.
#   <kernel>.dll   the stand-in kernel of the tests, under the same name.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  message(FATAL_ERROR "the Windows filter is a 32-bit DLL; use the mingw preset")
endif()

set(VORN_CALLING_CONVENTION "stdcall" CACHE STRING
    "Calling convention of the entry points, the host callbacks and the host kernel services: stdcall (default) or cdecl")
set_property(CACHE VORN_CALLING_CONVENTION PROPERTY STRINGS stdcall cdecl)
set(VORN_HOST_KERNEL_DLL "hostkrnl.dll" CACHE STRING
    "File name of the host kernel library whose services the filter imports by ordinal (default hostkrnl.dll)")

# One setting for every translation unit that includes filter/vornflt.h.
add_library(vorn_calling_convention INTERFACE)
if(VORN_CALLING_CONVENTION STREQUAL "stdcall")
  # Symbol decorations of __stdcall functions by the bytes of their arguments.
  set(VORN_DECORATION_4 "@4")
  set(VORN_DECORATION_12 "@12")
elseif(VORN_CALLING_CONVENTION STREQUAL "cdecl")
  target_compile_definitions(vorn_calling_convention INTERFACE VORN_USE_CDECL)
  set(VORN_DECORATION_4 "")
  set(VORN_DECORATION_12 "")
else()
  message(FATAL_ERROR "VORN_CALLING_CONVENTION must be stdcall or cdecl, not '${VORN_CALLING_CONVENTION}'")
endif()
target_link_libraries(vorn_codec PUBLIC vorn_calling_convention)

# The filter, the stand-in kernel and the test program share one folder, so
# that the loader finds the DLLs beside the program.
set(VORN_WIN32_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
string(REGEX REPLACE "\\.[dD][lL][lL]$" "" VORN_HOST_KERNEL_NAME "${VORN_HOST_KERNEL_DLL}")
set(VORN_FILTER_DLL "vornflt.dll")

# The kernel's ordinal table and the import library made from it.
configure_file(${PROJECT_SOURCE_DIR}/host/win32_kernel.def.in
               ${CMAKE_BINARY_DIR}/win32/host_kernel.def @ONLY)
set(VORN_HOST_KERNEL_IMPLIB ${CMAKE_BINARY_DIR}/win32/libhost_kernel.a)
add_custom_command(
  OUTPUT ${VORN_HOST_KERNEL_IMPLIB}
  COMMAND ${CMAKE_DLLTOOL} --input-def ${CMAKE_BINARY_DIR}/win32/host_kernel.def
          --dllname ${VORN_HOST_KERNEL_DLL} --output-lib ${VORN_HOST_KERNEL_IMPLIB}
  DEPENDS ${CMAKE_BINARY_DIR}/win32/host_kernel.def
  COMMENT "Import library of ${VORN_HOST_KERNEL_DLL} (ordinals only)"
  VERBATIM)
add_custom_target(vorn_host_kernel_implib DEPENDS ${VORN_HOST_KERNEL_IMPLIB})

# No compiler runtime DLL beside the filter; .def mistakes are link errors.
set(VORN_WIN32_DLL_LINK_OPTIONS
    -static-libgcc -static-libstdc++ -Wl,--disable-stdcall-fixup -Wl,--no-undefined)

configure_file(${PROJECT_SOURCE_DIR}/host/win32_vornflt.def.in
               ${CMAKE_BINARY_DIR}/win32/vornflt.def @ONLY)
add_library(vornflt SHARED filter/entry_points.cpp host/win32_host.cpp
            host/win32_platform.cpp ${CMAKE_BINARY_DIR}/win32/vornflt.def)
target_link_libraries(vornflt PRIVATE vorn_codec vorn_calling_convention
                      vorn_warnings ${VORN_HOST_KERNEL_IMPLIB})
add_dependencies(vornflt vorn_host_kernel_implib)
target_link_options(vornflt PRIVATE ${VORN_WIN32_DLL_LINK_OPTIONS})
set_target_properties(vornflt PROPERTIES
    PREFIX "" OUTPUT_NAME vornflt
    RUNTIME_OUTPUT_DIRECTORY ${VORN_WIN32_BIN_DIR}
    LINK_DEPENDS ${VORN_HOST_KERNEL_IMPLIB})

if(VORN_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests/win32)
endif()
