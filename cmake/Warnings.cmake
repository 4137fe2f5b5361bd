# Warnings for the project's own targets: call tovrin_warnings(<target>).
function(tovrin_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wold-style-cast -Wcast-align -Woverloaded-virtual
                                           -Wimplicit-fallthrough)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # g++ 12 reports impossible overlaps inside libstdc++'s own string concatenation when
    # optimising (a known false positive of -Wrestrict in that release).
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # In a batch every source is an included file, and g++ takes a type of a file's anonymous
    # namespace used by another of its types for one that a header leaks.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# The source files of the calling folder and its subfolders, leaving out every subfolder that
# has a CMakeLists.txt of its own: such a nested folder is a library (or test program) of its
# own, added by its parent with add_subdirectory().
function(tovrin_folder_sources out)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB_RECURSE nested_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list IN LISTS nested_lists)
    get_filename_component(nested ${list} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${nested}/")
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# Adds every direct subfolder of the calling folder that has a CMakeLists.txt of its own.
function(tovrin_nested_folders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# A static library made of every source file in the calling folder (and its subfolders that
# are not libraries of their own).
#   tovrin_folder_library(<name> [QT] [LINK <libs...>])
# QT turns on moc for classes with Q_OBJECT.
function(tovrin_folder_library name)
  cmake_parse_arguments(ARG "QT" "" "LINK" ${ARGN})
  tovrin_folder_sources(sources)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  tovrin_warnings(${name})
endfunction()

# One test executable of every source file in the calling folder (nested test folders with a
# CMakeLists.txt of their own left out), registered with CTest.
#   tovrin_folder_tests(<name> [QT] [APP NONE|CORE|GUI|WEB] LINK <libs...> [PROPERTIES <ctest properties...>])
# Every test program uses the one shared main of tests/main; APP names the application object it
# makes before the tests run: none (the default; no Qt), QCoreApplication, QApplication, or
# QApplication with the shared OpenGL contexts that Qt WebEngine needs.
function(tovrin_folder_tests name)
  cmake_parse_arguments(ARG "QT" "APP" "LINK;PROPERTIES" ${ARGN})
  if(NOT ARG_APP)
    set(ARG_APP NONE)
  endif()
  tovrin_folder_sources(sources)
  add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/main/TestMain.cpp)
  target_compile_definitions(${name} PRIVATE TOVRIN_TEST_APP_${ARG_APP}=1)
  target_link_libraries(${name} PRIVATE ${ARG_LINK} tovrin_test_support GTest::gtest GTest::gmock)
  if(NOT ARG_APP STREQUAL "NONE")
    target_link_libraries(${name} PRIVATE Qt6::Core)
  endif()
  if(ARG_APP STREQUAL "GUI" OR ARG_APP STREQUAL "WEB")
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
  endif()
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  tovrin_warnings(${name})
  if(ARG_APP STREQUAL "GUI" OR ARG_APP STREQUAL "WEB")
    # libxkbcommon-x11, which Qt's X11 platform loads, hands strndup a buffer without a
    # terminating NUL together with its length; AddressSanitizer's strict string checks report
    # that, so they are off for programs that open a display.
    set(_asan_options "ASAN_OPTIONS=string_append::strict_string_checks=0")
    if(ARG_APP STREQUAL "WEB")
      # Qt WebEngine under the sanitizers: a new/delete type mismatch inside the engine, and
      # LeakSanitizer's tracer cannot stop the engine's threads.
      string(APPEND _asan_options ":new_delete_type_mismatch=0:detect_leaks=0")
    endif()
    list(APPEND ARG_PROPERTIES ENVIRONMENT_MODIFICATION "${_asan_options}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${ARG_PROPERTIES})
endfunction()
