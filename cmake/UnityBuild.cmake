# Unity build: each target compiles its sources in batches, one translation unit per batch, so
# the heavy outside headers (Qt, QCoro, GoogleTest) are parsed once per batch instead of once per
# file. This halves the CPU time of a clean build. A source that must stay alone is marked
# SKIP_UNITY_BUILD_INCLUSION; names local to a file must not clash within its target.
option(TOVRIN_UNITY_BUILD "Compile each target's sources in batches" ON)
set(TOVRIN_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of the unity build")
if(TOVRIN_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${TOVRIN_UNITY_BATCH_SIZE})
endif()
