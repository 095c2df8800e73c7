# Run by cpack once it has made the Debian packages (CPACK_POST_BUILD_SCRIPTS).
# CPack gives a package with a shared library in the linker's folders a
# postinst and a postrm that run ldconfig; dpkg's ldconfig trigger is what
# Debian's packages use instead. Such a package is made again from its own
# files with the trigger in place of the two scripts.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${package} ${tree} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot unpack ${package}")
  endif()
  if(EXISTS ${tree}/DEBIAN/postinst)
    file(READ ${tree}/DEBIAN/postinst postinst)
    # CPack's script: the shell, set -e, and ldconfig on configure.
    string(REGEX REPLACE "#![^\n]*|set -e|if \\[ \"\\$1\" = \"configure\" \\]; then|ldconfig|fi|[ \t\n]"
      "" rest "${postinst}")
    if(NOT rest STREQUAL "")
      message(FATAL_ERROR "${package}: its postinst does more than run ldconfig:\n${postinst}")
    endif()
    file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
    file(WRITE ${tree}/DEBIAN/triggers "activate-noawait ldconfig\n")
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b ${tree} ${package}
      OUTPUT_QUIET RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot make ${package} again")
    endif()
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
