# The program Tovrin.app/Contents/MacOS/Tovrin (src/app/main.cpp), with the web shell module
# Tovrin.app/Contents/PlugIns/libTovrinWebShell.so (src/webshell), and what installs it for the
# desktop:
#   <prefix>/${TOVRIN_BUNDLE_INSTALL_DIR}/Tovrin.app       the sealed bundle, byte for byte
#   <prefix>/bin/tovrin                                   a link to Contents/MacOS/Tovrin
#   <prefix>/share/applications/com.zentrovia.Tovrin.desktop   handles the "zentrovia:" scheme
#   <prefix>/share/icons/hicolor/scalable/apps/com.zentrovia.Tovrin.svg
# The bundle's resources gain icons/ (the program's icon and the tray menu's symbols).
#
# TOVRIN_E2E_ENDPOINTS (off): the end-to-end tests' hook (src/app/e2e): the program then reads
# loopback service endpoints from "e2e-endpoints.json" beside the bundle and reports its first
# painted word. Only the test command turns it on.

option(TOVRIN_E2E_ENDPOINTS "Build the end-to-end tests' endpoint file and report into the program" OFF)

add_executable(Tovrin ${PROJECT_SOURCE_DIR}/src/app/main.cpp)
# The web engine is no dependency of the program: its pages come from the web shell module of
# the bundle (Contents/PlugIns/libTovrinWebShell.so), opened when the first page is made.
target_link_libraries(Tovrin PRIVATE tovrin_app tovrin_app_launch tovrin_app_tray tovrin_app_mainwindow Qt6::Widgets)
tovrin_hosts_web_shell(Tovrin)
add_dependencies(Tovrin tovrin_webshell_module)
if(TOVRIN_E2E_ENDPOINTS)
  target_compile_definitions(Tovrin PRIVATE TOVRIN_E2E_ENDPOINTS=1)
  target_link_libraries(Tovrin PRIVATE tovrin_app_e2e)
endif()
tovrin_warnings(Tovrin)
tovrin_bundle_program(Tovrin MacOS)

# Icons into Contents/Resources/icons.
file(GLOB_RECURSE _tovrin_icon_sources CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/resources/icons
     ${PROJECT_SOURCE_DIR}/resources/icons/*.svg)
set(_tovrin_icon_outputs)
foreach(_tovrin_icon IN LISTS _tovrin_icon_sources)
  set(_tovrin_target ${TOVRIN_BUNDLE_DIR}/Contents/Resources/icons/${_tovrin_icon})
  add_custom_command(OUTPUT ${_tovrin_target}
                     COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/resources/icons/${_tovrin_icon} ${_tovrin_target}
                     DEPENDS ${PROJECT_SOURCE_DIR}/resources/icons/${_tovrin_icon} VERBATIM)
  list(APPEND _tovrin_icon_outputs ${_tovrin_target})
endforeach()
add_custom_target(tovrin_bundle_icons DEPENDS ${_tovrin_icon_outputs})
tovrin_bundle_content(tovrin_bundle_icons)

# The command name, the desktop entry and the icon. The link is relative, so the installed tree
# may move as a whole.
install(CODE "
  set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(MAKE_DIRECTORY \"\${_bin}\")
  file(RELATIVE_PATH _target \"\${_bin}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TOVRIN_BUNDLE_INSTALL_DIR}/Tovrin.app/Contents/MacOS/Tovrin\")
  file(CREATE_LINK \"\${_target}\" \"\${_bin}/tovrin\" SYMBOLIC)
  message(STATUS \"Linking: \${_bin}/tovrin -> \${_target}\")
" COMPONENT bundle)
install(FILES ${PROJECT_SOURCE_DIR}/resources/com.zentrovia.Tovrin.desktop DESTINATION share/applications
        COMPONENT bundle)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/com.zentrovia.Tovrin.svg
        DESTINATION share/icons/hicolor/scalable/apps COMPONENT bundle)
