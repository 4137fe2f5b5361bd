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
endfunction()

# A static library made of every source file in the calling folder (and its subfolders).
#   tovrin_folder_library(<name> [QT] [LINK <libs...>])
# QT turns on moc for classes with Q_OBJECT.
function(tovrin_folder_library name)
  cmake_parse_arguments(ARG "QT" "" "LINK" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  tovrin_warnings(${name})
endfunction()

# One test executable of every source file in the calling folder, registered with CTest.
#   tovrin_folder_tests(<name> [QT] [OWN_MAIN] LINK <libs...> [PROPERTIES <ctest properties...>])
# OWN_MAIN: the folder has its own main() (e.g. one that makes a QCoreApplication);
# otherwise GoogleTest's main is linked.
function(tovrin_folder_tests name)
  cmake_parse_arguments(ARG "QT;OWN_MAIN" "" "LINK;PROPERTIES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gtest GTest::gmock)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  tovrin_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${ARG_PROPERTIES})
endfunction()
