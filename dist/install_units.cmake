# Run by make install with the prefix of that install; the variables zolt_* come from install.cmake.
function(zolt_full_dir relative out)
  if(IS_ABSOLUTE "${relative}")
    set(${out} "${relative}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${relative}" PARENT_SCOPE)
  endif()
endfunction()

zolt_full_dir("${zolt_bindir}" ZOLT_BINDIR)
# As the GNU directories have it: /etc for the prefix /usr, PREFIX/etc for any other.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" AND zolt_sysconfdir STREQUAL "etc")
  set(ZOLT_SYSCONFDIR "/etc")
else()
  zolt_full_dir("${zolt_sysconfdir}" ZOLT_SYSCONFDIR)
endif()

# Installs for other prefixes or staging trees may run at the same time from this build.
string(SHA1 install_key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
string(SUBSTRING "${install_key}" 0 12 install_key)
set(zolt_staging_dir "${zolt_staging_dir}/${install_key}")

configure_file("${zolt_source_dir}/dist/systemd/zolt@.service.in" "${zolt_staging_dir}/zolt@.service" @ONLY)
configure_file("${zolt_source_dir}/dist/xinetd/zolt.in" "${zolt_staging_dir}/xinetd.zolt" @ONLY)
configure_file("${zolt_source_dir}/dist/node.conf.in" "${zolt_staging_dir}/node.conf" @ONLY)
configure_file("${zolt_source_dir}/dist/systemd/zolt-web.service.in" "${zolt_staging_dir}/zolt-web.service" @ONLY)
configure_file("${zolt_source_dir}/dist/web.conf.in" "${zolt_staging_dir}/web.conf" @ONLY)
configure_file("${zolt_source_dir}/dist/tmpfiles/zolt.conf.in" "${zolt_staging_dir}/tmpfiles/zolt.conf" @ONLY)
configure_file("${zolt_source_dir}/dist/systemd/zolt-health.service.in" "${zolt_staging_dir}/zolt-health.service" @ONLY)
# The board on two machines: the configurations name the installed paths, the rest is as shipped.
foreach(example node-a.conf node-b.conf web-a.conf web-b.conf)
  configure_file("${zolt_source_dir}/dist/two-machines/${example}.in" "${zolt_staging_dir}/two-machines/${example}" @ONLY)
endforeach()
foreach(example haproxy.cfg exports fstab remote-home.conf)
  configure_file("${zolt_source_dir}/dist/two-machines/${example}" "${zolt_staging_dir}/two-machines/${example}" COPYONLY)
endforeach()

file(INSTALL "${zolt_source_dir}/dist/systemd/zolt.socket" "${zolt_staging_dir}/zolt@.service"
     "${zolt_staging_dir}/zolt-web.service" "${zolt_staging_dir}/zolt-health.service"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
file(INSTALL "${zolt_staging_dir}/xinetd.zolt" "${zolt_staging_dir}/node.conf" "${zolt_staging_dir}/web.conf"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${zolt_docdir}/examples")
file(INSTALL "${zolt_staging_dir}/two-machines" DESTINATION "${CMAKE_INSTALL_PREFIX}/${zolt_docdir}/examples")
# The board's user and zolt-node's configuration directory, made by systemd-sysusers and
# systemd-tmpfiles (a package runs them at install; after make install the sysop does).
file(INSTALL "${zolt_source_dir}/dist/sysusers/zolt.conf" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/sysusers.d")
file(INSTALL "${zolt_staging_dir}/tmpfiles/zolt.conf" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/tmpfiles.d")
