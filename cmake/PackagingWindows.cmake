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

# Every DLL of the folder, relative to bin\, for stripping below.
set(tarnwick_shipped_dlls Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll)

# The compiler's own runtime DLLs, which the Qt DLLs need.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
    message(FATAL_ERROR "The compiler does not know where ${dll} is")
  endif()
  install(FILES ${dll_path} DESTINATION bin)
  list(APPEND tarnwick_shipped_dlls ${dll})
endforeach()

# Stripped when installed with --strip, as the installer's files are
# (CPACK_STRIP_FILES): the programs by CMake's own rule, the DLLs copied in
# above here. Their symbols are for a debugger, not for running them.
if(NOT CMAKE_STRIP)
  message(FATAL_ERROR "No strip program for the Windows toolchain")
endif()
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(dll ${tarnwick_shipped_dlls})
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/\${dll}\"
                      RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR \"strip failed for bin/\${dll}\")
      endif()
    endforeach()
  endif()")
set(CPACK_STRIP_FILES ON)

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
# The uninstall entry's size (GetSize) and the Windows version (WinVer).
set(CPACK_NSIS_DEFINES "Target amd64-unicode
  !include FileFunc.nsh
  !include LogicLib.nsh
  !include WinVer.nsh")
# Windows 10 1607 (build 14393) or later, which Qt 6 needs (GetDpiForWindow,
# SetProcessDpiAwarenessContext, WaitOnAddress): older Windows is refused
# before anything is installed, with a message that says why. CPack's own
# NSIS template, with the check as the first step of .onInit.
set(tarnwick_nsis_check [=[
; Qt 6 needs Windows 10 version 1607 or later.
Function TarnwickRefuseOldWindows
  ${IfNot} ${AtLeastWin10}
  ${OrIfNot} ${AtLeastBuild} 14393
    MessageBox MB_OK|MB_ICONSTOP "Tarnwick needs Windows 10 version 1607 (build 14393) or later, or Windows 11.$\r$\nThis Windows is older: nothing was installed." /SD IDOK
    SetErrorLevel 1150 ; ERROR_OLD_WIN_VERSION
    Quit
  ${EndIf}
FunctionEnd

Function .onInit
  Call TarnwickRefuseOldWindows
]=])
file(READ ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in tarnwick_nsis_template)
string(FIND "${tarnwick_nsis_template}" "\nFunction .onInit\n" tarnwick_at)
if(tarnwick_at EQUAL -1)
  message(FATAL_ERROR "CPack's NSIS template has no .onInit to put the Windows version check in")
endif()
string(REPLACE "\nFunction .onInit\n" "\n${tarnwick_nsis_check}" tarnwick_nsis_template "${tarnwick_nsis_template}")
file(WRITE ${CMAKE_BINARY_DIR}/nsis/NSIS.template.in "${tarnwick_nsis_template}")
list(PREPEND CPACK_MODULE_PATH ${CMAKE_BINARY_DIR}/nsis)
# Port 67 inbound for the dialog and for the CLI (a rule names one program),
# added with them and removed with them. Every profile: an isolated
# commissioning network (a PC cabled to a device) is "unidentified", that is
# Public, and a rule for Domain and Private only would block exactly that.
# netsh by its full path: the installer runs elevated, and a bare name would
# also find a netsh.exe planted beside the downloaded installer.
set(TARNWICK_FIREWALL_RULE "Tarnwick BOOTP (UDP 67)")
set(TARNWICK_CLI_FIREWALL_RULE "Tarnwick CLI BOOTP (UDP 67)")
set(tarnwick_netsh "$SYSDIR\\\\netsh.exe")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
  nsExec::ExecToLog '\\\"${tarnwick_netsh}\\\" advfirewall firewall add rule name=\\\"${TARNWICK_FIREWALL_RULE}\\\" dir=in action=allow protocol=UDP localport=67 program=\\\"$INSTDIR\\\\bin\\\\tarnwick.exe\\\" profile=any enable=yes'
  Pop $0
  nsExec::ExecToLog '\\\"${tarnwick_netsh}\\\" advfirewall firewall add rule name=\\\"${TARNWICK_CLI_FIREWALL_RULE}\\\" dir=in action=allow protocol=UDP localport=67 program=\\\"$INSTDIR\\\\bin\\\\tarnwick-cli.exe\\\" profile=any enable=yes'
  Pop $0
  !insertmacro GetSizeCall \\\"$INSTDIR\\\" \\\"/S=0K\\\" $0 $1 $2
  WriteRegDWORD SHCTX \\\"Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}\\\" \\\"EstimatedSize\\\" $0")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "
  nsExec::ExecToLog '\\\"${tarnwick_netsh}\\\" advfirewall firewall delete rule name=\\\"${TARNWICK_FIREWALL_RULE}\\\" program=\\\"$INSTDIR\\\\bin\\\\tarnwick.exe\\\"'
  Pop $0
  nsExec::ExecToLog '\\\"${tarnwick_netsh}\\\" advfirewall firewall delete rule name=\\\"${TARNWICK_CLI_FIREWALL_RULE}\\\" program=\\\"$INSTDIR\\\\bin\\\\tarnwick-cli.exe\\\"'
  Pop $0")
include(CPack)
