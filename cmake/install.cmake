# `cmake --install` puts the program, its runtime library with its window module and the
# desktop's files under the prefix: the desktop entry, the D-Bus service that lets the bus
# start the program, the icon and the AppStream metainfo.
include(GNUInstallDirs)

# The program finds its library relative to itself, so any prefix works.
file(RELATIVE_PATH kavra_bin_to_lib
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
set_target_properties(kavra-maps PROPERTIES INSTALL_RPATH "$ORIGIN/${kavra_bin_to_lib}")

# The window module beside the library, where the launcher looks for it.
install(TARGETS runtime_dylib runtime_window LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS kavra-maps RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(kavra_data ${PROJECT_SOURCE_DIR}/data)
install(FILES ${kavra_data}/so.kavra.maps.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${kavra_data}/so.kavra.maps.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The desktop entry and the service name the installed program by its full path; the prefix
# is known only when installing (`cmake --install --prefix`), so they are written then.
foreach(pair "so.kavra.maps.desktop.in:applications/so.kavra.maps.desktop"
             "so.kavra.maps.service.in:dbus-1/services/so.kavra.maps.service")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 template)
  list(GET pair 1 target)
  install(CODE "
    set(KAVRA_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(kavra_out \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/${target}\")
    message(STATUS \"Installing: \${kavra_out}\")
    configure_file(\"${kavra_data}/${template}\" \"\${kavra_out}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${kavra_out}\")
  ")
endforeach()
