# SPDX-License-Identifier: MIT
# Writes the README as it is installed, beside the package's copyright and changelog, where
# the rest of the source tree is not: each block from a line "<!-- not installed -->" to a
# line "<!-- end not installed -->" (the pictures) is left out; a link to a source file that
# is installed under another name (LICENSE: the copyright file) points to that; any other
# link into the source tree becomes its plain text, a picture its description. Links to the
# web and within the page stay.
# Usage: cmake -DREADME_IN=README.md -DREADME_OUT=OUT -P InstalledReadme.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${README_IN}" text)

set(begin_mark "<!-- not installed -->\n")
set(end_mark "<!-- end not installed -->\n")
while(TRUE)
  string(FIND "${text}" "${begin_mark}" begin)
  if(begin EQUAL -1)
    break()
  endif()
  string(SUBSTRING "${text}" ${begin} -1 rest)
  string(FIND "${rest}" "${end_mark}" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "${README_IN}: \"${begin_mark}\" without \"${end_mark}\"")
  endif()
  string(LENGTH "${end_mark}" end_length)
  math(EXPR after "${end} + ${end_length}")
  string(SUBSTRING "${text}" 0 ${begin} head)
  string(SUBSTRING "${rest}" ${after} -1 tail)
  set(text "${head}${tail}")
endwhile()

# Source files installed under other names, beside the README.
set(installed_as_LICENSE copyright)
set(installed_as_packaging/copyright copyright)
set(installed_as_packaging/changelog changelog.gz)

# A link: [label](target) on one line, the label without brackets, the target without blanks.
string(REGEX MATCHALL "!?\\[[^][\n]*\\]\\([^ )\n]*\\)" links "${text}")
list(REMOVE_DUPLICATES links)
foreach(link IN LISTS links)
  string(REGEX REPLACE "^!?\\[([^][]*)\\]\\(([^)]*)\\)$" "\\1" label "${link}")
  string(REGEX REPLACE "^!?\\[([^][]*)\\]\\(([^)]*)\\)$" "\\2" target "${link}")
  if(target MATCHES "^(https?|mailto):" OR target MATCHES "^#")
    continue()
  endif()
  if(DEFINED installed_as_${target} AND NOT link MATCHES "^!")
    string(REPLACE "${link}" "[${label}](${installed_as_${target}})" text "${text}")
  else()
    string(REPLACE "${link}" "${label}" text "${text}")
  endif()
endforeach()

file(WRITE "${README_OUT}" "${text}")
