# make install: the programs (zolt, zolt-node, zolt-spy), their man pages, the systemd units, the
# board's user and configuration directory (sysusers.d, tmpfiles.d), the xinetd and zolt-node
# examples, the demo board and the sysop's guide.
include(GNUInstallDirs)

install(TARGETS zolt zolt-node zolt-spy zolt-web RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/zolt.1 man/zolt-node.1 man/zolt-spy.1 man/zolt-web.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES man/zolt.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
# zolt-web's page and xterm.js, as the build put them beside the program.
install(DIRECTORY ${CMAKE_BINARY_DIR}/web/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zolt/web)
install(FILES docs/sysop-guide.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY demo/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zolt/demo
        PATTERN "*.sh" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The units and examples name the installed programs and configuration, so they are made at
# install time, for the prefix given then (make install PREFIX=...).
install(CODE "
  set(zolt_source_dir \"${CMAKE_SOURCE_DIR}\")
  set(zolt_staging_dir \"${CMAKE_BINARY_DIR}/dist\")
  set(zolt_bindir \"${CMAKE_INSTALL_BINDIR}\")
  set(zolt_sysconfdir \"${CMAKE_INSTALL_SYSCONFDIR}\")
  set(zolt_docdir \"${CMAKE_INSTALL_DOCDIR}\")
")
install(SCRIPT dist/install_units.cmake)
