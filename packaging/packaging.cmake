# Install rules, desktop integration and the Debian package.
# Included from the top-level CMakeLists.txt after every target exists, so
# that each program is installed only when this build makes it.

include(GNUInstallDirs)

set(QUILLFEN_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QUILLFEN_ICONS_DIR ${PROJECT_SOURCE_DIR}/ui/icons)
set(QUILLFEN_MAN_BINARY_DIR ${PROJECT_BINARY_DIR}/packaging/man)

# The pages carry the project's version; Debian ships them compressed, and
# -n keeps the time stamp out, so that the same page always gives the same bytes.
find_program(QUILLFEN_GZIP gzip REQUIRED)
function(quillfen_add_manual_page page)
  set(source ${QUILLFEN_MAN_BINARY_DIR}/${page})
  configure_file(${QUILLFEN_PACKAGING_DIR}/${page} ${source} @ONLY)
  set(compressed ${QUILLFEN_MAN_BINARY_DIR}/${page}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND sh -c "\"$1\" -9 -n -c \"$2\" > \"$3\"" sh ${QUILLFEN_GZIP} ${source} ${compressed}
    DEPENDS ${source}
    COMMENT "Compressing manual page ${page}"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY QUILLFEN_MANUAL_PAGES ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

if(TARGET quillfen-carve)
  install(TARGETS quillfen-carve RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  quillfen_add_manual_page(quillfen-carve.1)
  install(FILES ${QUILLFEN_PACKAGING_DIR}/quillfen-carve.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME quillfen-carve)
endif()

if(TARGET quillfen)
  install(TARGETS quillfen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  quillfen_add_manual_page(quillfen.1)
  install(FILES ${QUILLFEN_PACKAGING_DIR}/quillfen.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  # The hicolor theme: the drawing for every size, and the pixel images
  # that exist for the sizes menus and panels ask for.
  set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  if(EXISTS ${QUILLFEN_ICONS_DIR}/quillfen.svg)
    install(FILES ${QUILLFEN_ICONS_DIR}/quillfen.svg DESTINATION ${hicolor}/scalable/apps)
  endif()
  foreach(size 16 22 24 32 48 64 128 256)
    if(EXISTS ${QUILLFEN_ICONS_DIR}/quillfen-${size}.png)
      install(FILES ${QUILLFEN_ICONS_DIR}/quillfen-${size}.png
              DESTINATION ${hicolor}/${size}x${size}/apps
              RENAME quillfen.png)
    endif()
  endforeach()
endif()

get_property(manual_pages GLOBAL PROPERTY QUILLFEN_MANUAL_PAGES)
if(manual_pages)
  add_custom_target(quillfen-manual-pages ALL DEPENDS ${manual_pages})
endif()

# The Debian package: `cpack -G DEB` in the build folder, or `make package`.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillfen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vantorq")
set(CPACK_PACKAGE_CONTACT "Quillfen maintainers <quillfen@vantorq.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find Ogg streams hidden inside any file and save each one")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME quillfen)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillfen maintainers <quillfen@vantorq.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary above this text, as the description's first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Quillfen searches any file (a disk image, a memory dump, a game archive,
several Ogg files joined together) for the Ogg capture pattern OggS,
follows each stream's pages to its end-of-stream page and writes every
stream it finds into a folder as a numbered .ogg file that is an exact
copy of the stream's bytes: nothing is decoded, verified or repaired.
The input is only read, never changed.

This package holds the window (quillfen) and the command-line carver
(quillfen-carve) for scripts and machines without a display.")
# Library dependencies come from dpkg-shlibdeps, not from a hand-kept list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
