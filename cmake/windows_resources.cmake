# The icon "MAINICON" and a version resource for each of Quillfen's Windows
# programs. The icon is made from the window's PNG icons when building.
enable_language(RC)

find_program(ICOTOOL icotool REQUIRED)
set(QUILLFEN_ICON ${PROJECT_BINARY_DIR}/quillfen.ico)
set(_icon_dir ${PROJECT_SOURCE_DIR}/ui/icons)
add_custom_command(
  OUTPUT ${QUILLFEN_ICON}
  # Small sizes as bitmaps, the largest as PNG, as Windows' own icons have them.
  COMMAND ${ICOTOOL} -c -o ${QUILLFEN_ICON}
          ${_icon_dir}/quillfen-16.png ${_icon_dir}/quillfen-32.png ${_icon_dir}/quillfen-48.png
          ${_icon_dir}/quillfen-64.png -r ${_icon_dir}/quillfen-256.png
  DEPENDS ${_icon_dir}/quillfen-16.png ${_icon_dir}/quillfen-32.png ${_icon_dir}/quillfen-48.png
          ${_icon_dir}/quillfen-64.png ${_icon_dir}/quillfen-256.png
  VERBATIM)
add_custom_target(quillfen_icon DEPENDS ${QUILLFEN_ICON})

# Adds the resources to Target, whose file description is Description.
function(quillfen_windows_resources Target Description)
  set(QUILLFEN_PROGRAM ${Target})
  set(QUILLFEN_DESCRIPTION ${Description})
  set(rc ${PROJECT_BINARY_DIR}/${Target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/win32/program.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${QUILLFEN_ICON})
  target_sources(${Target} PRIVATE ${rc})
  add_dependencies(${Target} quillfen_icon)
endfunction()

foreach(program quillfen quillfen-carve)
  if(TARGET ${program})
    if(program STREQUAL quillfen)
      quillfen_windows_resources(${program} "Quillfen: finds Ogg streams in any file")
    else()
      quillfen_windows_resources(${program} "Quillfen: the command-line carver")
    endif()
  endif()
endforeach()
