# The application bundle the build lays out, and the seal that covers it.
#
# The build tree holds the bundle in its install layout:
#   ${TOVRIN_BUNDLE_DIR} = ${PROJECT_BINARY_DIR}/Tovrin.app
#     Contents/Info.plist               identifier, program name, version, minimum system (C library)
#     Contents/MacOS/Tovrin             the program          (tovrin_bundle_program(<target> MacOS))
#     Contents/Helpers/TovrinUpdater    the update installer (tovrin_bundle_program(<target> Helpers))
#     Contents/PlugIns/libTovrinWebShell.so  the web shell, opened by the program at its first page
#                                       (tovrin_bundle_module(<target>))
#     Contents/Resources/…              resources; other targets write theirs here and register
#                                       with tovrin_bundle_content(<target>)
#     Contents/_CodeSignature/…         the seal, written last by the target `tovrin_bundle`
#
# `tovrin_bundle` (built by default) seals the bundle after every registered target has
# built; `cmake --install` copies the sealed bundle byte for byte (component "bundle").
#
# Key settings:
#   TOVRIN_SEAL_PRIVATE_KEY_FILE  PEM file of the Ed25519 key that seals the bundle and signs
#                                 packages; never inside the source tree. Its public key becomes
#                                 the trusted key, and TOVRIN_SEAL_PUBLIC_KEY, when set too,
#                                 must match it.
#   TOVRIN_SEAL_PUBLIC_KEY        64 hex digits of the trusted Ed25519 public key. Alone, the
#                                 build trusts that key and lays out an unsealed bundle (sealed
#                                 elsewhere with the private key).
#   neither                       configure makes a development key pair in the build tree
#                                 (openssl); such a build trusts only its own key.

set(TOVRIN_SEAL_PUBLIC_KEY "" CACHE STRING "Trusted Ed25519 public key of seals and packages (64 hex digits)")
set(TOVRIN_SEAL_PRIVATE_KEY_FILE "" CACHE FILEPATH "PEM file of the Ed25519 private key that seals the bundle")
set(TOVRIN_BUNDLE_INSTALL_DIR "lib/tovrin" CACHE STRING "Folder under the install prefix that receives Tovrin.app")

find_program(TOVRIN_OPENSSL_EXECUTABLE openssl REQUIRED)

# The public key of a PEM private key file, as 64 lower-case hex digits.
function(_tovrin_seal_public_key pem out)
  set(der ${PROJECT_BINARY_DIR}/seal/public-key.der)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/seal)
  execute_process(COMMAND ${TOVRIN_OPENSSL_EXECUTABLE} pkey -in ${pem} -pubout -outform DER -out ${der}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Cannot read the seal key ${pem}: ${error}")
  endif()
  file(READ ${der} hex HEX)
  string(LENGTH "${hex}" length)
  # An Ed25519 SubjectPublicKeyInfo: 12 bytes of fixed prefix, then the 32 key bytes.
  if(NOT length EQUAL 88 OR NOT hex MATCHES "^302a300506032b6570032100")
    message(FATAL_ERROR "The seal key ${pem} is not an Ed25519 key")
  endif()
  string(SUBSTRING "${hex}" 24 64 key)
  set(${out} ${key} PARENT_SCOPE)
endfunction()

set(TOVRIN_SEAL_KEY_FILE "")
if(TOVRIN_SEAL_PRIVATE_KEY_FILE)
  get_filename_component(_tovrin_key_file "${TOVRIN_SEAL_PRIVATE_KEY_FILE}" ABSOLUTE)
  file(RELATIVE_PATH _tovrin_key_relative ${PROJECT_SOURCE_DIR} ${_tovrin_key_file})
  if(NOT _tovrin_key_relative MATCHES "^\\.\\./")
    message(FATAL_ERROR "TOVRIN_SEAL_PRIVATE_KEY_FILE must lie outside the source tree")
  endif()
  _tovrin_seal_public_key(${_tovrin_key_file} TOVRIN_SEAL_TRUSTED_PUBLIC_KEY)
  string(TOLOWER "${TOVRIN_SEAL_PUBLIC_KEY}" _tovrin_given_key)
  if(TOVRIN_SEAL_PUBLIC_KEY AND NOT _tovrin_given_key STREQUAL TOVRIN_SEAL_TRUSTED_PUBLIC_KEY)
    message(FATAL_ERROR "TOVRIN_SEAL_PUBLIC_KEY does not match the key in TOVRIN_SEAL_PRIVATE_KEY_FILE")
  endif()
  set(TOVRIN_SEAL_KEY_FILE ${_tovrin_key_file})
elseif(TOVRIN_SEAL_PUBLIC_KEY)
  if(NOT TOVRIN_SEAL_PUBLIC_KEY MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "TOVRIN_SEAL_PUBLIC_KEY must be 64 hexadecimal digits")
  endif()
  string(LENGTH "${TOVRIN_SEAL_PUBLIC_KEY}" _tovrin_key_length)
  if(NOT _tovrin_key_length EQUAL 64)
    message(FATAL_ERROR "TOVRIN_SEAL_PUBLIC_KEY must be 64 hexadecimal digits")
  endif()
  string(TOLOWER "${TOVRIN_SEAL_PUBLIC_KEY}" TOVRIN_SEAL_TRUSTED_PUBLIC_KEY)
  message(STATUS "Seal: trusting ${TOVRIN_SEAL_TRUSTED_PUBLIC_KEY}; no private key, the bundle stays unsealed")
else()
  set(TOVRIN_SEAL_KEY_FILE ${PROJECT_BINARY_DIR}/seal/development-key.pem)
  if(NOT EXISTS ${TOVRIN_SEAL_KEY_FILE})
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/seal)
    execute_process(COMMAND ${TOVRIN_OPENSSL_EXECUTABLE} genpkey -algorithm ed25519 -out ${TOVRIN_SEAL_KEY_FILE}
                    RESULT_VARIABLE _tovrin_status ERROR_VARIABLE _tovrin_error)
    if(NOT _tovrin_status EQUAL 0)
      message(FATAL_ERROR "Cannot make the development seal key: ${_tovrin_error}")
    endif()
    file(CHMOD ${TOVRIN_SEAL_KEY_FILE} PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
  _tovrin_seal_public_key(${TOVRIN_SEAL_KEY_FILE} TOVRIN_SEAL_TRUSTED_PUBLIC_KEY)
  message(STATUS "Seal: development key ${TOVRIN_SEAL_KEY_FILE}; this build trusts only its own key")
endif()

# The minimum system of the bundle: the C library this build was made against, major.minor.patch.
execute_process(COMMAND getconf GNU_LIBC_VERSION OUTPUT_VARIABLE _tovrin_libc OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE _tovrin_status)
if(NOT _tovrin_status EQUAL 0 OR NOT _tovrin_libc MATCHES "^glibc ([0-9]+)\\.([0-9]+)(\\.([0-9]+))?$")
  message(FATAL_ERROR "Cannot tell the C library's version (getconf GNU_LIBC_VERSION: '${_tovrin_libc}')")
endif()
if(CMAKE_MATCH_4)
  set(TOVRIN_MINIMUM_SYSTEM_VERSION "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_4}")
else()
  set(TOVRIN_MINIMUM_SYSTEM_VERSION "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.0")
endif()

set(TOVRIN_BUNDLE_DIR ${PROJECT_BINARY_DIR}/Tovrin.app)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Info.plist.in ${TOVRIN_BUNDLE_DIR}/Contents/Info.plist @ONLY)

set(_tovrin_bundle_resources)
foreach(_tovrin_resource ClientExperience.json ClientExperienceCover.png)
  set(_tovrin_target ${TOVRIN_BUNDLE_DIR}/Contents/Resources/${_tovrin_resource})
  add_custom_command(OUTPUT ${_tovrin_target}
                     COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/resources/${_tovrin_resource} ${_tovrin_target}
                     DEPENDS ${PROJECT_SOURCE_DIR}/resources/${_tovrin_resource} VERBATIM)
  list(APPEND _tovrin_bundle_resources ${_tovrin_target})
endforeach()
add_custom_target(tovrin_bundle_resources DEPENDS ${_tovrin_bundle_resources})

if(TOVRIN_SEAL_KEY_FILE)
  add_custom_target(tovrin_bundle ALL
                    COMMAND tovrin-seal seal ${TOVRIN_BUNDLE_DIR} --key ${TOVRIN_SEAL_KEY_FILE}
                    COMMENT "Sealing Tovrin.app" VERBATIM)
  add_dependencies(tovrin_bundle tovrin-seal)
else()
  add_custom_target(tovrin_bundle ALL)
endif()
add_dependencies(tovrin_bundle tovrin_bundle_resources)

install(DIRECTORY ${TOVRIN_BUNDLE_DIR} DESTINATION ${TOVRIN_BUNDLE_INSTALL_DIR} USE_SOURCE_PERMISSIONS
        COMPONENT bundle)

# Builds the program target into the bundle at Contents/<folder> (MacOS or Helpers), with its
# install RPATH already at build time so that installing never rewrites a sealed file, and
# seals the bundle after it.
function(tovrin_bundle_program target folder)
  if(NOT folder STREQUAL "MacOS" AND NOT folder STREQUAL "Helpers")
    message(FATAL_ERROR "tovrin_bundle_program: ${target} goes to MacOS or Helpers, not ${folder}")
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TOVRIN_BUNDLE_DIR}/Contents/${folder}
                                             BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "")
  add_dependencies(tovrin_bundle ${target})
endfunction()

# Registers a target that writes files into the bundle (e.g. into Contents/Resources): the
# seal is made after it.
function(tovrin_bundle_content target)
  add_dependencies(tovrin_bundle ${target})
endfunction()

# Builds a module the program opens at run time into the bundle at Contents/PlugIns, with its
# install RPATH already at build time (as the programs), and seals the bundle after it.
function(tovrin_bundle_module target)
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${TOVRIN_BUNDLE_DIR}/Contents/PlugIns
                                             BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "")
  add_dependencies(tovrin_bundle ${target})
endfunction()

# A program that opens the web shell module exports to it what the module resolves against
# the program: `tovrin::WebSurface` (cmake/WebShellExports.list), and nothing else.
function(tovrin_hosts_web_shell target)
  target_link_options(${target} PRIVATE "LINKER:--dynamic-list=${PROJECT_SOURCE_DIR}/cmake/WebShellExports.list")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/WebShellExports.list)
endfunction()
