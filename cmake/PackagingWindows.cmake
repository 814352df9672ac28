# The Windows installer (NSIS, built from Linux by CPack with makensis):
#   cpack --config build-windows/CPackConfig.cmake -G NSIS
# Everything sits in one folder, bin\ under the install folder: the program,
# the CLI, the Qt and mingw runtime DLLs beside them, and Qt's plugins in
# platforms\ and styles\ beside those, as Qt looks for them.

install(TARGETS tarnwick tarnwick-cli RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)

find_package(Qt6 REQUIRED COMPONENTS Core)
get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT qt_core_dll)
  get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(qt_bin ${qt_core_dll} DIRECTORY)
get_filename_component(qt_prefix ${qt_bin} DIRECTORY)
install(FILES ${qt_bin}/Qt6Core.dll ${qt_bin}/Qt6Gui.dll ${qt_bin}/Qt6Widgets.dll DESTINATION bin)
install(FILES ${qt_prefix}/plugins/platforms/qwindows.dll DESTINATION bin/platforms)
install(FILES ${qt_prefix}/plugins/styles/qwindowsvistastyle.dll DESTINATION bin/styles)

# The compiler's own runtime DLLs, which the Qt DLLs need.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
    message(FATAL_ERROR "The compiler does not know where ${dll} is")
  endif()
  install(FILES ${dll_path} DESTINATION bin)
endforeach()

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME Tarnwick)
set(CPACK_PACKAGE_VENDOR Tarnwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tarnwick: gives BOOTP and DHCP devices their planned addresses")
set(CPACK_PACKAGE_FILE_NAME Tarnwick-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Tarnwick)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Tarnwick)
set(CPACK_PACKAGE_EXECUTABLES tarnwick Tarnwick)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME Tarnwick)
set(CPACK_NSIS_DISPLAY_NAME Tarnwick)
set(CPACK_NSIS_INSTALLED_ICON_NAME bin\\\\tarnwick.exe)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/src/app/icons/tarnwick.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/src/app/icons/tarnwick.ico)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A 64-bit installer: the default 32-bit one would install into the 32-bit
# Program Files and cannot run where only 64-bit Windows programs run.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
# Port 67 inbound for the program only, added with it and removed with it.
set(TARNWICK_FIREWALL_RULE "Tarnwick BOOTP (UDP 67)")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
  nsExec::ExecToLog 'netsh advfirewall firewall add rule name=\\\"${TARNWICK_FIREWALL_RULE}\\\" dir=in action=allow protocol=UDP localport=67 program=\\\"$INSTDIR\\\\bin\\\\tarnwick.exe\\\" enable=yes'
  Pop $0")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "
  nsExec::ExecToLog 'netsh advfirewall firewall delete rule name=\\\"${TARNWICK_FIREWALL_RULE}\\\" program=\\\"$INSTDIR\\\\bin\\\\tarnwick.exe\\\"'
  Pop $0")
include(CPack)
