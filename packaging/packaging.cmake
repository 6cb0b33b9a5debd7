# Install rules, desktop integration and the two Debian packages.
# Included from the top-level CMakeLists.txt after every target exists, so
# that each program is installed only when this build makes it. Each install
# rule belongs to one of two components, one package each:
#   carve:  quillfen-carve, the command line, with no GUI library at all;
#   window: quillfen, the window, with its desktop entry and icons.

include(GNUInstallDirs)

set(QUILLFEN_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QUILLFEN_ICONS_DIR ${PROJECT_SOURCE_DIR}/ui/icons)
set(QUILLFEN_MAN_BINARY_DIR ${PROJECT_BINARY_DIR}/packaging/man)

# Debian ships the pages compressed, and -n keeps the time stamp out, so
# that the same page always gives the same bytes.
find_program(QUILLFEN_GZIP gzip REQUIRED)
function(quillfen_gzip source compressed)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND sh -c "\"$1\" -9 -n -c \"$2\" > \"$3\"" sh ${QUILLFEN_GZIP} ${source} ${compressed}
    DEPENDS ${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY QUILLFEN_COMPRESSED_FILES ${compressed})
endfunction()

# Each page names the project's version in its title line, where a reader
# of the page in the tree sees it too; the configure step holds the two
# equal, and runs again when a page changes.
file(MAKE_DIRECTORY ${QUILLFEN_MAN_BINARY_DIR})
function(quillfen_add_manual_page page component)
  set(source ${QUILLFEN_PACKAGING_DIR}/${page})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(STRINGS ${source} title REGEX "^\\.TH " LIMIT_COUNT 1)
  string(FIND "${title}" "\"Quillfen ${PROJECT_VERSION}\"" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "packaging/${page} is not titled for Quillfen ${PROJECT_VERSION}: ${title}")
  endif()
  set(compressed ${QUILLFEN_MAN_BINARY_DIR}/${page}.gz)
  quillfen_gzip(${source} ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()

# Every package carries the licence as a machine-readable copyright file and
# the project's changelog, where Debian keeps them.
set(QUILLFEN_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
quillfen_gzip(${QUILLFEN_PACKAGING_DIR}/changelog ${QUILLFEN_CHANGELOG_GZ})
function(quillfen_add_package_documents package component)
  install(FILES ${QUILLFEN_PACKAGING_DIR}/copyright ${QUILLFEN_CHANGELOG_GZ}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component})
endfunction()

set(QUILLFEN_PACKAGED_COMPONENTS)
if(TARGET quillfen-carve)
  list(APPEND QUILLFEN_PACKAGED_COMPONENTS carve)
  install(TARGETS quillfen-carve RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT carve)
  quillfen_add_manual_page(quillfen-carve.1 carve)
  install(FILES ${QUILLFEN_PACKAGING_DIR}/quillfen-carve.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME quillfen-carve
          COMPONENT carve)
  quillfen_add_package_documents(quillfen-carve carve)
endif()

if(TARGET quillfen)
  list(APPEND QUILLFEN_PACKAGED_COMPONENTS window)
  install(TARGETS quillfen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT window)
  quillfen_add_manual_page(quillfen.1 window)
  install(FILES ${QUILLFEN_PACKAGING_DIR}/quillfen.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          COMPONENT window)
  quillfen_add_package_documents(quillfen window)

  # The hicolor theme: the drawing for every size, and pixel images for the
  # sizes menus and panels ask for most.
  set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES ${QUILLFEN_ICONS_DIR}/quillfen.svg DESTINATION ${hicolor}/scalable/apps COMPONENT window)
  foreach(size 16 32 48 64 128 256)
    install(FILES ${QUILLFEN_ICONS_DIR}/quillfen-${size}.png
            DESTINATION ${hicolor}/${size}x${size}/apps
            RENAME quillfen.png
            COMPONENT window)
  endforeach()
endif()

get_property(compressed_files GLOBAL PROPERTY QUILLFEN_COMPRESSED_FILES)
add_custom_target(quillfen-compressed-files ALL DEPENDS ${compressed_files})

# The Debian packages: `make package`, or `cpack -G DEB` in a build folder.
# One package per component; dpkg-shlibdeps works out each one's library
# dependencies from its program, so quillfen-carve depends on no Qt library.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillfen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vantorq")
set(CPACK_PACKAGE_CONTACT "Quillfen maintainers <quillfen@vantorq.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${QUILLFEN_PACKAGED_COMPONENTS})

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillfen maintainers <quillfen@vantorq.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The first line of each description is its summary.
set(quillfen_description_common
"Quillfen searches any file (a disk image, a memory dump, a game archive,
several Ogg files joined together) for the Ogg capture pattern OggS,
follows each stream's pages to its end-of-stream page and writes every
stream it finds into a folder as a numbered .ogg file that is an exact
copy of the stream's bytes: nothing is decoded, verified or repaired.
The input is only read, never changed.")

set(CPACK_DEBIAN_CARVE_PACKAGE_NAME quillfen-carve)
set(CPACK_DEBIAN_CARVE_DESCRIPTION
"find Ogg streams hidden inside any file (command line)
${quillfen_description_common}

This package holds quillfen-carve, the command-line carver, for scripts
and machines without a display. It needs no graphical library.")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME quillfen)
set(CPACK_DEBIAN_WINDOW_PACKAGE_SUGGESTS quillfen-carve)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION
"find Ogg streams hidden inside any file (window)
${quillfen_description_common}

This package holds quillfen, a small window in which to choose the input
file and the output folder and start the search. The same job on the
command line is in the package quillfen-carve.")

include(CPack)
