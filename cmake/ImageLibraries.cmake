# ImageLibraries.cmake - whether libpng and libtiff are there for the vorn
# command's PNG and TIFF readers and writers (tools/) and the fuzz target
# over those readers (fuzz/).
#
# Sets VORN_HAVE_PNG and VORN_HAVE_TIFF in the caller's scope: ON when the
# library is found and a program using it links with this build's flags (a
# 32-bit build on a 64-bit system may have neither).
include(CheckCSourceCompiles)

function(vorn_library_links result package target source)
  find_package(${package} QUIET)
  if(NOT ${package}_FOUND)
    set(${result} OFF PARENT_SCOPE)
    return()
  endif()
  set(CMAKE_REQUIRED_LIBRARIES ${target})
  set(CMAKE_REQUIRED_QUIET ON)
  check_c_source_compiles("${source}" ${result}_LINKS)
  set(${result} ${${result}_LINKS} PARENT_SCOPE)
endfunction()

vorn_library_links(VORN_HAVE_PNG PNG PNG::PNG
  "#include <png.h>\nint main(void) { return png_access_version_number() == 0; }")
vorn_library_links(VORN_HAVE_TIFF TIFF TIFF::TIFF
  "#include <tiffio.h>\nint main(void) { return TIFFGetVersion() == 0; }")
