# magick_config.cmake - vorn_write_magick_config(VORN DIR GM_DELEGATES):
# writes DIR/delegates.xml and DIR/magic.xml (ImageMagick 6) and
# DIR/delegates.mgk (GraphicsMagick), whose commands run the vorn program
# at the absolute path VORN. GM_DELEGATES is GraphicsMagick's own
# delegates.mgk, whose entries are copied after vorn's ("" for none).
#
# Included by CMakeLists.txt for the build tree's copy and by the install
# step for the installed one, which names the installed vorn.
set(VORN_MAGICK_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(vorn_write_magick_config vorn dir gm_delegates)
  # The path goes into a shell command in an XML attribute and through
  # the hosts' own %-substitution: none of their special characters.
  if(NOT IS_ABSOLUTE "${vorn}" OR vorn MATCHES "[\"'$`\\\\&<>%;|]")
    message(FATAL_ERROR "vorn's path '${vorn}' cannot go into a delegate command")
  endif()
  set(VORN "${vorn}")
  set(VORN_GM_DELEGATES "")
  if(gm_delegates AND EXISTS "${gm_delegates}")
    file(READ "${gm_delegates}" system)
    string(FIND "${system}" "<delegatemap>" start)
    string(FIND "${system}" "</delegatemap>" end)
    if(start GREATER -1 AND end GREATER start)
      math(EXPR start "${start} + 13")
      math(EXPR length "${end} - ${start}")
      string(SUBSTRING "${system}" ${start} ${length} VORN_GM_DELEGATES)
    endif()
  endif()
  configure_file(${VORN_MAGICK_SOURCE_DIR}/delegates.xml.in ${dir}/delegates.xml @ONLY)
  configure_file(${VORN_MAGICK_SOURCE_DIR}/delegates.mgk.in ${dir}/delegates.mgk @ONLY)
  configure_file(${VORN_MAGICK_SOURCE_DIR}/magic.xml ${dir}/magic.xml COPYONLY)
endfunction()
