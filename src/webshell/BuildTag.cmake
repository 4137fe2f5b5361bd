# Writes the web shell's build tag header (run by the build, see CMakeLists.txt):
#   -DINPUTS=<file listing the source files, one a line> -DROOT=<source root>
#   -DSETTINGS=<text of the build's settings> -DVERSION=<client version> -DOUTPUT=<header>
# The tag is the version followed by a digest of the settings and of every listed file's path
# and contents, so any change of either makes another tag. The header is rewritten only when
# the tag changed.
file(STRINGS "${INPUTS}" _inputs)
set(_manifest "${SETTINGS}\n")
foreach(_input IN LISTS _inputs)
  file(SHA256 "${_input}" _digest)
  file(RELATIVE_PATH _relative "${ROOT}" "${_input}")
  string(APPEND _manifest "${_relative} ${_digest}\n")
endforeach()
string(SHA256 _tag_digest "${_manifest}")
string(SUBSTRING "${_tag_digest}" 0 32 _tag_digest)
set(_content "// Made by the build (src/webshell/BuildTag.cmake): the tag of this build's web shell.\n")
string(APPEND _content "#pragma once\n#define TOVRIN_WEB_SHELL_BUILD_TAG \"${VERSION}+${_tag_digest}\"\n")
file(WRITE "${OUTPUT}.new" "${_content}")
configure_file("${OUTPUT}.new" "${OUTPUT}" COPYONLY)
file(REMOVE "${OUTPUT}.new")
