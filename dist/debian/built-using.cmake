# Run by cpack once the package is made (CPACK_POST_BUILD_SCRIPTS): CPack writes no
# Built-Using field, so it goes into the control file here and the package is made again.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(READ ${tree}/DEBIAN/control control)
  string(REGEX REPLACE "\nBuilt-Using:[^\n]*" "" control "${control}")
  string(REPLACE "\nDepends:" "\nBuilt-Using: ${CPACK_STRIVANE_BUILT_USING}\nDepends:" control
         "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b ${tree} ${deb}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
