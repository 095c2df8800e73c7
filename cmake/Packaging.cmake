# Installing and packaging. `cmake --install build` puts the programs, their
# manual pages, the kit's bash completion and the documents under the
# prefix, laid out by GNUInstallDirs, with libtarven (cmake/Library.cmake)
# and the Python module (bindings/python); `cpack -G DEB` in the build
# folder makes a Debian package of each component: tarven (the programs),
# libtarven1, libtarven-dev and python3-tarven.
include(GNUInstallDirs)

install(TARGETS tarven RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tarven-kit)
  install(TARGETS tarven-kit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# Manual pages and the completions only where man and bash read them. The
# pages are installed compressed, as Debian's are, where gzip is found: made
# when the build is configured (again whenever a page changes), without a
# name or a time in the gzip header, so that a page gives the same bytes.
if(NOT WIN32)
  set(TARVEN_MANUAL_PAGES tarven)
  if(TARGET tarven-kit)
    list(APPEND TARVEN_MANUAL_PAGES tarven-kit)
  endif()
  find_program(TARVEN_GZIP gzip)
  mark_as_advanced(TARVEN_GZIP)
  # `source` compressed into `compressed`, where gzip is found; which of the
  # two to install in `result`.
  function(tarven_compressed source compressed result)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    set(${result} ${source} PARENT_SCOPE)
    if(TARVEN_GZIP)
      get_filename_component(folder ${compressed} DIRECTORY)
      file(MAKE_DIRECTORY ${folder})
      execute_process(COMMAND ${TARVEN_GZIP} -9 -n -c ${source} OUTPUT_FILE ${compressed}
        RESULT_VARIABLE failed)
      if(NOT failed)
        set(${result} ${compressed} PARENT_SCOPE)
      endif()
    endif()
  endfunction()
  foreach(page IN LISTS TARVEN_MANUAL_PAGES)
    tarven_compressed(${PROJECT_SOURCE_DIR}/man/${page}.1 ${PROJECT_BINARY_DIR}/man/${page}.1.gz
      manual_page)
    install(FILES ${manual_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES completion/${page}.bash RENAME ${page}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  endforeach()
endif()

# The documents keep the repository's layout, so that the README's picture
# and the examples' notice stand where the texts say. The Hershey example
# fonts travel with their notice, as their licence asks.
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The documents the README leads to, beside it; the library's reference
# (api.md, format.md) goes with libtarven-dev.
install(FILES docs/building.md docs/export.md docs/kit.md docs/layout.md docs/outputs.md
  docs/packer.md docs/testing.md docs/text-form.md docs/futural.png docs/export-freetype.png
  docs/web-page.png docs/web-phone.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
file(GLOB TARVEN_EXAMPLE_FONTS ${PROJECT_SOURCE_DIR}/examples/*.tfn)
install(FILES ${TARVEN_EXAMPLE_FONTS} examples/README.md examples/HERSHEY-NOTICE.txt
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The font page, where scripts/web has built it (it needs emscripten): the
# folder as it is, to be opened in a browser from the disk.
set(TARVEN_WEB_PAGE ${PROJECT_SOURCE_DIR}/build-web/web CACHE PATH
  "The font page that scripts/web builds, installed under share/tarven/web where it exists")
install(DIRECTORY ${TARVEN_WEB_PAGE}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tarven/web OPTIONAL)

# What Debian asks of every package beside its files: a copyright file in
# the machine-readable format and a changelog, compressed, in the package's
# folder of documents. One source package, so the same two for each.
set(TARVEN_DEBIAN_MAINTAINER "the tarven developers <tarven-developers@example.org>" CACHE STRING
  "The Maintainer of the Debian packages and of their changelog: Name <address>")
if(NOT WIN32)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
    ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
  tarven_compressed(${PROJECT_BINARY_DIR}/debian/changelog
    ${PROJECT_BINARY_DIR}/debian/changelog.gz TARVEN_DEBIAN_CHANGELOG)
  set(TARVEN_DEBIAN_DOCUMENTS programs:${CMAKE_INSTALL_DOCDIR} library:${CMAKE_INSTALL_DATADIR}/doc/libtarven${TARVEN_LIBRARY_SOVERSION}
    development:${CMAKE_INSTALL_DATADIR}/doc/libtarven-dev)
  if(TARGET tarven_python)
    list(APPEND TARVEN_DEBIAN_DOCUMENTS python:${CMAKE_INSTALL_DATADIR}/doc/python3-tarven)
  endif()
  foreach(entry IN LISTS TARVEN_DEBIAN_DOCUMENTS)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 component)
    list(GET entry 1 folder)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${TARVEN_DEBIAN_CHANGELOG}
      DESTINATION ${folder} COMPONENT ${component})
  endforeach()
endif()

set(CPACK_PACKAGE_NAME tarven)
set(CPACK_PACKAGE_VENDOR "the tarven developers")
set(CPACK_PACKAGE_CONTACT "${TARVEN_DEBIAN_MAINTAINER}")
# No summary of the whole: each package's description begins with its own.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs library development)
if(TARGET tarven_python)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(TARVEN_EXACT "(= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME tarven)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SUGGESTS "bash-completion, librsvg2-bin")
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "\
packer for outline fonts, with a tool to inspect and verify them
tarven packs an outline font into a packed font: one Huffman code for the
whole font, every glyph a bit stream of codes. tarven-kit inspects outline
and packed fonts, unpacks them, proves that a packed font is exactly what
tarven makes of an outline font, imports Hershey and FreeType fonts and
draws glyph sheets.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libtarven${TARVEN_LIBRARY_SOVERSION})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# A shlibs file for the packages of libraries (libtarven1 alone has one).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "\
library of tarven's outline fonts and packed fonts
libtarven reads tarven's outline fonts and packed fonts, draws their glyphs
through pen callbacks, packs outline fonts byte for byte as tarven does,
unpacks and verifies packed fonts and builds outline fonts from pen calls.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtarven-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libtarven${TARVEN_LIBRARY_SOVERSION} ${TARVEN_EXACT}")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "\
development files of libtarven
The C header, the static library, tarven.pc for pkg-config and the CMake
package (find_package(tarven)) of libtarven, with its reference, the
format's description and an example program.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-tarven)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The module links the library of its sibling package, which
# dpkg-shlibdeps cannot know of: its dependencies are named.
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "libtarven${TARVEN_LIBRARY_SOVERSION} ${TARVEN_EXACT}, \
libc6, libgcc-s1, libstdc++6")
if(TARVEN_PYTHON_VERSIONS)
  list(GET TARVEN_PYTHON_VERSIONS 0 TARVEN_PYTHON_LOWEST)
  list(GET TARVEN_PYTHON_VERSIONS 1 TARVEN_PYTHON_ABOVE)
  string(APPEND CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    ", python3 (>= ${TARVEN_PYTHON_LOWEST}), python3 (<< ${TARVEN_PYTHON_ABOVE})")
endif()
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "\
Python module of libtarven
The module tarven: tarven's fonts opened from paths or bytes, glyphs drawn
through fontTools pens, packing, unpacking and verifying.")

# Debian: the dependencies of the programs and the library are read off
# their libraries by dpkg-shlibdeps where it is installed (package
# dpkg-dev); without it they are named here, FreeType and librsvg only when
# the kit links them.
find_program(TARVEN_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(TARVEN_DPKG_SHLIBDEPS)
if(TARVEN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
  get_target_property(TARVEN_KIT_IMPORT_LINKS tarven_kit_import INTERFACE_LINK_LIBRARIES)
  if(TARGET tarven-kit AND "Freetype::Freetype" IN_LIST TARVEN_KIT_IMPORT_LINKS)
    string(APPEND CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS ", libfreetype6")
  endif()
  if(TARGET tarven-kit)
    get_target_property(TARVEN_KIT_LINKS tarven-kit LINK_LIBRARIES)
    if("PkgConfig::TARVEN_RSVG" IN_LIST TARVEN_KIT_LINKS)
      string(APPEND CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS ", librsvg2-2, libcairo2, libglib2.0-0")
    endif()
  endif()
endif()
if(NOT CPACK_GENERATOR AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR DEB)
endif()
# dpkg's ldconfig trigger in place of the scripts that CPack writes.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/ldconfig_trigger.cmake)

include(CPack)
