# Installation and the Debian package of the program (the Windows installer:
# PackagingWindows.cmake).
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/PackagingWindows.cmake)
  return()
endif()

#   cmake --install build            program, helper, desktop entry, icons, and the helper's rights
#   cpack --config build/CPackConfig.cmake -G DEB
#
# Only the network helper carries file capabilities; the dialog gets none. The
# helper is root:tarnwick 0750, so that only members of group tarnwick can run
# it (as packet-capture tools do).

set(TARNWICK_CAPABILITIES "cap_net_bind_service,cap_net_raw+p")
set(TARNWICK_HELPER_DIR ${CMAKE_INSTALL_LIBEXECDIR}/tarnwick)

install(TARGETS tarnwick tarnwick-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tarnwick-net-helper RUNTIME DESTINATION ${TARNWICK_HELPER_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tarnwick.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(TARNWICK_ICON_DIR ${PROJECT_SOURCE_DIR}/src/app/icons)
if(EXISTS ${TARNWICK_ICON_DIR}/tarnwick.svg)
  install(FILES ${TARNWICK_ICON_DIR}/tarnwick.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
foreach(size 16 24 32 48 64 256)
  if(EXISTS ${TARNWICK_ICON_DIR}/tarnwick-${size}.png)
    install(FILES ${TARNWICK_ICON_DIR}/tarnwick-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME tarnwick.png)
  endif()
endforeach()

# A package sets group and capabilities in its post-install step instead: dpkg
# does not carry them in the archive.
install(CODE "
  set(helper \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TARNWICK_HELPER_DIR}/tarnwick-net-helper\")
  if(NOT \"\$ENV{TARNWICK_NO_SETCAP}\" AND NOT helper MATCHES \"/_CPack_Packages/\")
    find_program(GROUPADD groupadd PATHS /usr/sbin /sbin)
    execute_process(COMMAND getent group tarnwick RESULT_VARIABLE missing OUTPUT_QUIET)
    if(missing AND GROUPADD)
      execute_process(COMMAND \${GROUPADD} --system tarnwick RESULT_VARIABLE missing OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(missing)
      message(WARNING \"No group tarnwick (groupadd --system tarnwick as root): only root can run \${helper}\")
    else()
      execute_process(COMMAND chown root:tarnwick \${helper})
    endif()
    # Rights only on a file that its users cannot change: one they could
    # rewrite through a shared mapping would keep them (scripts/give-helper-rights).
    execute_process(COMMAND stat -c %u \${helper} OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE)
    find_program(SETCAP setcap PATHS /usr/sbin /sbin)
    if(NOT owner STREQUAL \"0\")
      message(WARNING \"\${helper} is not owned by root: no network rights given; install as root, or see README.md (Rights).\")
    elseif(NOT SETCAP)
      message(WARNING \"setcap not found (package libcap2-bin): \${helper} gets no network rights; run Tarnwick as root or see README.md (Rights).\")
    else()
      execute_process(COMMAND \${SETCAP} ${TARNWICK_CAPABILITIES} \${helper} RESULT_VARIABLE rc ERROR_VARIABLE err)
      if(rc EQUAL 0)
        message(STATUS \"Set ${TARNWICK_CAPABILITIES} on \${helper}\")
      else()
        message(WARNING \"Could not set ${TARNWICK_CAPABILITIES} on \${helper} (\${err}): install as root, or see README.md (Rights).\")
      endif()
    endif()
  endif()
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "Tarnwick developers")
set(CPACK_PACKAGE_CONTACT "Tarnwick developers <maintainers@users.noreply.c-seed-b107ea1d.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BOOTP server for commissioning network devices")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin, adduser, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
