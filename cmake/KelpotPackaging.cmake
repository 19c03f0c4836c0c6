# SPDX-License-Identifier: MIT
# The Debian package: cpack -G DEB in a release build makes kelpot_<version>_<arch>.deb.
# Installed under /usr; the runtime dependencies come from dpkg-shlibdeps (the static tools
# need none). The package's own documents (copyright, changelog) go to share/doc/kelpot with
# the README; the man pages are compressed by docs/man.
set(KELPOT_MAINTAINER "kelpot maintainers <maintainers@users.noreply.c-seed-017700d4.example>"
    CACHE STRING "The package maintainer, \"Name <address>\"")
string(REGEX MATCH "<([^>]+)>" _ "${KELPOT_MAINTAINER}")
set(KELPOT_MAINTAINER_EMAIL "${CMAKE_MATCH_1}")

# Each program's link map (link-maps/PROGRAM.map): which libraries' code the linker put into
# it, so that the package test can check that packaging/copyright names every one of them.
set(KELPOT_LINK_MAP_DIR ${PROJECT_BINARY_DIR}/link-maps)
file(MAKE_DIRECTORY ${KELPOT_LINK_MAP_DIR})
foreach(program kelpot pkunzip command)
  if(TARGET ${program})
    target_link_options(${program} PRIVATE "LINKER:-Map=${KELPOT_LINK_MAP_DIR}/${program}.map")
  endif()
endforeach()

set(doc_build ${PROJECT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright ${doc_build}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${doc_build}/changelog @ONLY)
# The changelog's newest entry names this version (a native package: no Debian revision).
file(STRINGS ${doc_build}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^kelpot \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog does not start with version ${PROJECT_VERSION}: "
                      "${changelog_head}")
endif()
add_custom_command(
  OUTPUT ${doc_build}/changelog.gz
  COMMAND ${KELPOT_GZIP} -9 -n -k -f changelog
  DEPENDS ${doc_build}/changelog
  WORKING_DIRECTORY ${doc_build}
  VERBATIM)
# The README as installed (cmake/InstalledReadme.cmake: only links to what is installed),
# compressed as Debian's tools compress documents (gzip -9n).
add_custom_command(
  OUTPUT ${doc_build}/README.md.gz
  COMMAND ${CMAKE_COMMAND} -DREADME_IN=${PROJECT_SOURCE_DIR}/README.md
          -DREADME_OUT=${doc_build}/README.md -P ${PROJECT_SOURCE_DIR}/cmake/InstalledReadme.cmake
  COMMAND ${KELPOT_GZIP} -9 -n -k -f README.md
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/InstalledReadme.cmake
  WORKING_DIRECTORY ${doc_build}
  VERBATIM)
add_custom_target(package_docs ALL DEPENDS ${doc_build}/changelog.gz ${doc_build}/README.md.gz)
install(FILES ${doc_build}/copyright ${doc_build}/changelog.gz ${doc_build}/README.md.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What lintian is told to accept, each with its reason.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME kelpot)

# A stripped install (cmake --install --strip, cpack) also drops the compilers' notes, as
# Debian's dh_strip does.
set(stripped_programs ${CMAKE_INSTALL_BINDIR}/kelpot ${CMAKE_INSTALL_BINDIR}/pkunzip
                      ${KELPOT_INSTALL_COMMAND_DIR}/command)
foreach(extractor arj lha unrar 7z)
  list(APPEND stripped_programs ${KELPOT_INSTALL_COMMAND_DIR}/bin/${extractor})
endforeach()
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program ${stripped_programs})
      set(file \"\${program}\")
      if(NOT IS_ABSOLUTE \"\${file}\")
        set(file \"\${CMAKE_INSTALL_PREFIX}/\${file}\")
      endif()
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${file}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")

set(CPACK_PACKAGE_NAME kelpot)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "kelpot maintainers")
set(CPACK_PACKAGE_CONTACT "${KELPOT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "store the FILE_ID.DIZ of every ZIP archive as NAME.DIZ")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${PROJECT_SOURCE_DIR}/packaging/description.txt)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KELPOT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
