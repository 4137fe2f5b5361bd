# Precompiled headers. Every library and program of the project with a few source files
# precompiles the heavy, stable outside headers its sources include, chosen by what the target
# links: the standard library for all, Qt Core (and QCoro, Qt Network) for Qt code, Qt Gui and
# Widgets for drawing code, GoogleTest and GoogleMock for tests. Each target precompiles its own
# header with its own options and definitions, so a header is always valid where it is used.
# Sources still include what they use; the precompiled header only saves parsing it again.
#
# Call tovrin_precompile_headers() once, at the end of the top-level CMakeLists.txt, after every
# target exists.
option(TOVRIN_PRECOMPILED_HEADERS "Precompile the heavy, stable outside headers of each target" ON)

set(_tovrin_pch_standard
    <algorithm> <array> <chrono> <cstdint> <functional> <map> <memory> <optional> <set>
    <stdexcept> <string> <string_view> <utility> <vector>)
set(_tovrin_pch_qt_core <QByteArray> <QDir> <QFile> <QObject> <QPointer> <QString> <QTimer> <QUrl>)
set(_tovrin_pch_qcoro <qcoro/qcorotask.h>)
set(_tovrin_pch_qt_network <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest>)
set(_tovrin_pch_qt_gui <QColor> <QGuiApplication> <QImage> <QPainter> <QScreen>)
set(_tovrin_pch_qt_widgets <QApplication> <QWidget>)
set(_tovrin_pch_gtest <gtest/gtest.h>)
set(_tovrin_pch_gmock <gmock/gmock.h>)

# Which header set a linked target brings: <target>=<set>.
set(_tovrin_pch_by_target
    Qt6::Core=qt_core QCoro6::Core=qcoro Qt6::Network=qt_network Qt6::Gui=qt_gui
    Qt6::Widgets=qt_widgets GTest::gtest=gtest GTest::gmock=gmock)

# Fewer sources than this do not repay the header's own compilation.
set(_tovrin_pch_min_sources 3)

# Every build-system target defined in <dir> and its subfolders.
function(_tovrin_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _tovrin_targets_in(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The names of every target <target> links, directly or through other targets.
function(_tovrin_link_closure target out)
  set(seen)
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(NOT TARGET ${current} OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND pending ${aliased})
    endif()
    get_target_property(type ${current} TYPE)
    get_target_property(imported ${current} IMPORTED)
    set(links)
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
      # $<LINK_ONLY:x> and similar wrappers name a target all the same.
      string(REGEX REPLACE "^\\$<[A-Z_]+:([^>$]+)>$" "\\1" link "${link}")
      if(TARGET ${link})
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(tovrin_precompile_headers)
  if(NOT TOVRIN_PRECOMPILED_HEADERS)
    return()
  endif()
  _tovrin_targets_in(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count LESS _tovrin_pch_min_sources)
      continue()
    endif()
    _tovrin_link_closure(${target} closure)
    set(headers ${_tovrin_pch_standard})
    foreach(pair IN LISTS _tovrin_pch_by_target)
      string(REPLACE "=" ";" pair "${pair}")
      list(GET pair 0 linked)
      list(GET pair 1 set)
      if(linked IN_LIST closure)
        list(APPEND headers ${_tovrin_pch_${set}})
      endif()
    endforeach()
    target_precompile_headers(${target} PRIVATE ${headers})
  endforeach()
endfunction()
