# Where `cmake --install` puts the tool and its documents, and the packages
# that CPack makes of them: a .zip for Windows, a .deb for Debian and Ubuntu.
#
#   cmake --install build --prefix /usr/local
#   cpack --config build/CPackConfig.cmake
include(GNUInstallDirs)

set(KESTROVETOOL_MAINTAINER "KestroveTool developers <kestrovetool@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

if(WIN32)
  # A Windows program folder (and the .zip) holds the programs and their
  # documents side by side; a man page is no use there.
  install(TARGETS kestrovetool kestrovecheck RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
else()
  install(TARGETS kestrovetool kestrovecheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestrovetool)
  # Installed compressed, as Debian's policy asks and man reads it, where gzip is at hand.
  find_program(KESTROVETOOL_GZIP gzip)
  mark_as_advanced(KESTROVETOOL_GZIP)
  set(man_pages)
  foreach(program kestrovetool kestrovecheck)
    set(man_page ${PROJECT_SOURCE_DIR}/man/${program}.1)
    if(KESTROVETOOL_GZIP)
      set(man_gz ${PROJECT_BINARY_DIR}/${program}.1.gz)
      add_custom_command(OUTPUT ${man_gz}
        COMMAND ${KESTROVETOOL_GZIP} -9 -n -c ${man_page} > ${man_gz}
        DEPENDS ${man_page}
        COMMENT "Compressing the man page of ${program}")
      set(man_page ${man_gz})
    endif()
    list(APPEND man_pages ${man_page})
  endforeach()
  if(KESTROVETOOL_GZIP)
    add_custom_target(kestrovetool_man ALL DEPENDS ${man_pages})
  endif()
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME kestrovetool)
set(CPACK_PACKAGE_VENDOR "KestroveTool developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quake 2 map entities to Kestrove files, and a checker of maps")
set(CPACK_PACKAGE_DESCRIPTION
    "KestroveTool reads the source of a Quake 2 map (a .map file) and writes a
Kestrove file, the entity list that the VORN and TAZ (version 0.3a) game
modifications read. Only entities that carry the marker key kestrove are
kept; their records list the other keys and the bounds of their brushes.
kestrovecheck tells, by file and line, what the conversion's rules do to a
map.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build[^/]*/" "/out/")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  # The files at the top of the .zip, no folder around them.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTROVETOOL_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries the executable links, as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
