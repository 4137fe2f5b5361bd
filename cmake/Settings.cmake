# Build settings of the client. The service hosts are placeholders under the reserved
# ".example" domain until the real ones are configured for a release build.
set(TOVRIN_PLATFORM "linux" CACHE STRING "Platform name the client reports to the service")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(_tovrin_default_arch "arm64")
else()
  set(_tovrin_default_arch "x86_64")
endif()
set(TOVRIN_ARCH "${_tovrin_default_arch}" CACHE STRING "Architecture the client reports to the service (x86_64 or arm64)")
set(TOVRIN_VERSION "${PROJECT_VERSION}" CACHE STRING "Version of the client (major.yyyymmdd.build)")

# Where the service lives. Each is a bare host name: the client always speaks https to it, on
# the default port, without a path. The defaults are placeholders under the reserved ".example"
# domain; a release build sets the real hosts, e.g. -DTOVRIN_SERVICE_HOST=… on the configure line.
set(TOVRIN_SERVICE_HOST "www.zentrovia.example" CACHE STRING "Host of the service's production web origin (the API base is https://<host>/api)")
set(TOVRIN_LEGACY_SERVICE_HOST "legacy.zentrovia.example" CACHE STRING "Host of the service's older web origin, still counted as the service's own")
set(TOVRIN_WEB_SEARCH_HOST "search.example" CACHE STRING "Host of the public web search engine used to look up a word")
foreach(_tovrin_host_setting TOVRIN_SERVICE_HOST TOVRIN_LEGACY_SERVICE_HOST TOVRIN_WEB_SEARCH_HOST)
  if(NOT "${${_tovrin_host_setting}}" MATCHES "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
    message(FATAL_ERROR "${_tovrin_host_setting} must be a lower-case host name without scheme, port or path; got '${${_tovrin_host_setting}}'")
  endif()
endforeach()
if(NOT TOVRIN_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "TOVRIN_VERSION must be three decimal numbers joined by '.'; got '${TOVRIN_VERSION}'")
endif()

# The host that serves release packages of the client (lower case, https, default port).
set(TOVRIN_UPDATE_DOWNLOAD_HOST "download.zentrovia.example" CACHE STRING "Host from which update packages are downloaded")
if(NOT TOVRIN_UPDATE_DOWNLOAD_HOST MATCHES "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
  message(FATAL_ERROR "TOVRIN_UPDATE_DOWNLOAD_HOST must be a lower-case host name without scheme, port or path; got '${TOVRIN_UPDATE_DOWNLOAD_HOST}'")
endif()

# One generated header carries every setting above to the code: #include "BuildSettings.h"
# after linking tovrin_build_settings.
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in ${PROJECT_BINARY_DIR}/generated/BuildSettings.h @ONLY)
add_library(tovrin_build_settings INTERFACE)
target_include_directories(tovrin_build_settings INTERFACE ${PROJECT_BINARY_DIR}/generated)
