# Installation and the Debian package of the program.
#   cmake --install build            program, desktop entry, icons, and the file capabilities
#   cpack --config build/CPackConfig.cmake -G DEB

set(TARNWICK_CAPABILITIES "cap_net_bind_service,cap_net_raw+p")

install(TARGETS tarnwick tarnwick-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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

# A package sets the capabilities in its post-install step instead: dpkg does
# not carry them in the archive.
install(CODE "
  set(program \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tarnwick\")
  if(NOT \"\$ENV{TARNWICK_NO_SETCAP}\" AND NOT program MATCHES \"/_CPack_Packages/\")
    find_program(SETCAP setcap PATHS /usr/sbin /sbin)
    if(NOT SETCAP)
      message(WARNING \"setcap not found (package libcap2-bin): \${program} gets no network rights; run it as root or see README.md (Rights).\")
    else()
      execute_process(COMMAND \${SETCAP} ${TARNWICK_CAPABILITIES} \${program} RESULT_VARIABLE rc ERROR_VARIABLE err)
      if(rc EQUAL 0)
        message(STATUS \"Set ${TARNWICK_CAPABILITIES} on \${program}\")
      else()
        message(WARNING \"Could not set ${TARNWICK_CAPABILITIES} on \${program} (\${err}): install as root, or see README.md (Rights).\")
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
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
