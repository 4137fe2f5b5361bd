# ccache as the compiler launcher when it is installed (scripts/setup installs it); the build is
# the same without it. Its folder is ccache's default under the user's cache folder.
option(TOVRIN_CCACHE "Compile through ccache when it is installed" ON)
if(TOVRIN_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(TOVRIN_CCACHE_PROGRAM ccache)
  if(TOVRIN_CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/ccache-launch ${PROJECT_SOURCE_DIR})
  endif()
endif()
