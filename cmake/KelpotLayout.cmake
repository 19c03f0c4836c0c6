# SPDX-License-Identifier: MIT
# Where the programs go, installed and in the build tree.
#
# kelpot starts its command interpreter from ${CMAKE_INSTALL_LIBEXECDIR}/kelpot/command and
# finds it relative to its own executable in ${CMAKE_INSTALL_BINDIR}, so the installed tree can
# be moved (DESTDIR, an unpacked package) and both folders can be anything. The build tree has
# the same relative layout, so a freshly built kelpot runs in place.
#
# Sets:
#   KELPOT_INSTALL_COMMAND_DIR  install destination of the interpreter
#   KELPOT_COMMAND_FROM_BINDIR  the interpreter's path relative to kelpot's folder
#   KELPOT_BUILD_BINDIR         build-tree folder of kelpot and pkunzip
#   KELPOT_LIBEXEC_DIR          build-tree folder of the interpreter
#   KELPOT_BUILD_BINDIR_REL, KELPOT_BUILD_COMMAND_REL
#                               kelpot's folder and the interpreter in the build tree, relative
#                               to its top (for the tests)
include(GNUInstallDirs)

set(KELPOT_INSTALL_COMMAND_DIR ${CMAKE_INSTALL_LIBEXECDIR}/kelpot)

set(full_bindir ${CMAKE_INSTALL_FULL_BINDIR})
set(full_command_dir ${CMAKE_INSTALL_FULL_LIBEXECDIR}/kelpot)
cmake_path(NORMAL_PATH full_bindir)
cmake_path(NORMAL_PATH full_command_dir)
cmake_path(RELATIVE_PATH full_command_dir BASE_DIRECTORY ${full_bindir}
           OUTPUT_VARIABLE command_from_bindir)
set(KELPOT_COMMAND_FROM_BINDIR ${command_from_bindir}/command)
cmake_path(NORMAL_PATH KELPOT_COMMAND_FROM_BINDIR)

# In the build tree both folders sit where they sit under the prefix; when one of them lies
# outside the prefix, both sit under build/root/ at their full paths.
set(prefix ${CMAKE_INSTALL_PREFIX})
cmake_path(NORMAL_PATH prefix)
cmake_path(IS_PREFIX prefix ${full_bindir} NORMALIZE bindir_in_prefix)
cmake_path(IS_PREFIX prefix ${full_command_dir} NORMALIZE command_dir_in_prefix)
if(bindir_in_prefix AND command_dir_in_prefix)
  cmake_path(RELATIVE_PATH full_bindir BASE_DIRECTORY ${prefix} OUTPUT_VARIABLE build_bindir)
  cmake_path(RELATIVE_PATH full_command_dir BASE_DIRECTORY ${prefix} OUTPUT_VARIABLE build_command_dir)
else()
  set(build_bindir root${full_bindir})
  set(build_command_dir root${full_command_dir})
endif()
set(KELPOT_BUILD_BINDIR ${CMAKE_BINARY_DIR}/${build_bindir})
set(KELPOT_LIBEXEC_DIR ${CMAKE_BINARY_DIR}/${build_command_dir})
cmake_path(NORMAL_PATH KELPOT_BUILD_BINDIR)
cmake_path(NORMAL_PATH KELPOT_LIBEXEC_DIR)
string(REGEX REPLACE "/$" "" KELPOT_BUILD_BINDIR "${KELPOT_BUILD_BINDIR}")
string(REGEX REPLACE "/$" "" KELPOT_LIBEXEC_DIR "${KELPOT_LIBEXEC_DIR}")

cmake_path(RELATIVE_PATH KELPOT_BUILD_BINDIR BASE_DIRECTORY ${CMAKE_BINARY_DIR}
           OUTPUT_VARIABLE KELPOT_BUILD_BINDIR_REL)
cmake_path(RELATIVE_PATH KELPOT_LIBEXEC_DIR BASE_DIRECTORY ${CMAKE_BINARY_DIR}
           OUTPUT_VARIABLE KELPOT_BUILD_COMMAND_REL)
set(KELPOT_BUILD_COMMAND_REL ${KELPOT_BUILD_COMMAND_REL}/command)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${KELPOT_BUILD_BINDIR})
