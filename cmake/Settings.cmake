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

# The host that serves release packages of the client (lower case, https, default port).
set(TOVRIN_UPDATE_DOWNLOAD_HOST "download.zentrovia.example" CACHE STRING "Host from which update packages are downloaded")
if(NOT TOVRIN_UPDATE_DOWNLOAD_HOST MATCHES "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
  message(FATAL_ERROR "TOVRIN_UPDATE_DOWNLOAD_HOST must be a lower-case host name without scheme, port or path; got '${TOVRIN_UPDATE_DOWNLOAD_HOST}'")
endif()
