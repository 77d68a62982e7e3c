# What a distribution package needs beyond the programs: manual pages made from
# their --help, bash completion, AppStream metainfo, the Debian copyright and
# changelog; and CPack's Debian package of the whole install (cpack -G DEB).

set(VARDIS_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/vardis)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/vardis-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vardis-cli)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${VARDIS_DOC_DIR})
if(TARGET vardis)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/io.github.vardis.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# Compressed without a name or time stamp in the header, so that the same input gives the same file.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(vardis_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${vardis_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${GZIP_PROGRAM} -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian > ${vardis_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian VERBATIM)
set(vardis_package_files ${vardis_changelog})
install(FILES ${vardis_changelog} DESTINATION ${VARDIS_DOC_DIR})

# The manual pages, from each program's --help and --version.
find_program(HELP2MAN_PROGRAM help2man)
if(HELP2MAN_PROGRAM)
  set(vardis_man_vardis-cli "compute digits of pi in a terminal and time the computation")
  set(vardis_man_vardis "compute digits of pi in a window and time the computation")
  foreach(program vardis-cli vardis)
    if(NOT TARGET ${program})
      continue()
    endif()
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${HELP2MAN_PROGRAM} --no-info --section=1 "--name=${vardis_man_${program}}"
              --output=${page} $<TARGET_FILE:${program}>
      COMMAND ${GZIP_PROGRAM} -9nf ${page}
      DEPENDS ${program} VERBATIM)
    list(APPEND vardis_package_files ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
else()
  message(STATUS "help2man not found: no manual pages (scripts/deps help2man installs it)")
endif()
add_custom_target(package_files ALL DEPENDS ${vardis_package_files})

set(CPACK_PACKAGE_NAME vardis)
set(CPACK_PACKAGE_VENDOR "the Vardis developers")
set(CPACK_PACKAGE_CONTACT "the Vardis developers <vardis@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pi calculator, benchmark and stress test")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A Debian control file has no licence field: the licence's SPDX identifier is in
# usr/share/doc/vardis/copyright (License: MIT) and in the AppStream metainfo;
# an RPM made by the same configuration carries it too.
set(CPACK_RPM_PACKAGE_LICENSE MIT)
# The summary above is the synopsis line; this is the extended description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vardis computes from 16K to 32M decimal digits of pi with the Gauss-Legendre
iteration on numbers kept in scratch files, multiplied by its own fast Fourier
transform, and tells how long it took. Every result is checked against the
known digits of pi; the best time for each size and every run are kept.
.
The package holds the desktop program vardis and the terminal program
vardis-cli.")
include(CPack)
