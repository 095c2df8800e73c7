# libtarven: the format library's C interface (include/libtarven.h) as a
# shared library with a SONAME that changes only when the interface breaks,
# and as a static one; only the calls of the header are exported, by hidden
# visibility and a version script.
set(TARVEN_LIBRARY_SOVERSION 1)

# The header's version must be the project's.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/libtarven.h TARVEN_HEADER_VERSION
  REGEX "^#define TARVEN_VERSION_STRING ")
if(NOT TARVEN_HEADER_VERSION MATCHES "\"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "include/libtarven.h gives ${TARVEN_HEADER_VERSION}, "
    "the project ${PROJECT_VERSION}")
endif()

# The library's sources and the function that builds it: lib/library.cmake.
include(GNUInstallDirs)
tarven_c_library(tarven_static STATIC tarven_format_objects)
# The static library's users link it with what its C++ objects need, so
# that a program in C alone, linked by the C compiler, links it too.
if(NOT WIN32)
  target_link_libraries(tarven_static INTERFACE stdc++ m)
  tarven_c_library(tarven_shared SHARED tarven_format_objects)
endif()
foreach(target tarven_static tarven_shared)
  if(TARGET ${target})
    set_target_properties(${target} PROPERTIES OUTPUT_NAME tarven)
    tarven_instrument(${target})
  endif()
endforeach()
if(NOT WIN32)
  set_target_properties(tarven_shared PROPERTIES VERSION ${PROJECT_VERSION}
    SOVERSION ${TARVEN_LIBRARY_SOVERSION})
  # Template code of the C++ library that the objects hold keeps its
  # default visibility; the version script leaves only the header's calls.
  target_link_options(tarven_shared PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/libtarven.map -Wl,--no-undefined)
  set_property(TARGET tarven_shared APPEND PROPERTY LINK_DEPENDS
    ${PROJECT_SOURCE_DIR}/cmake/libtarven.map)
  add_library(tarven::tarven ALIAS tarven_shared)
else()
  add_library(tarven::tarven ALIAS tarven_static)
endif()

# Installed as a Debian system lays it out: the shared library on its own
# (component library, package libtarven1); the header, the link to the
# shared library, the static one, tarven.pc and the CMake package for those
# who build against it (component development, package libtarven-dev).
set_target_properties(tarven_static PROPERTIES EXPORT_NAME tarven_static)
set(TARVEN_LIBRARY_TARGETS tarven_static)
if(TARGET tarven_shared)
  set_target_properties(tarven_shared PROPERTIES EXPORT_NAME tarven)
  list(APPEND TARVEN_LIBRARY_TARGETS tarven_shared)
endif()
install(TARGETS ${TARVEN_LIBRARY_TARGETS} EXPORT tarvenTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library)
install(FILES ${PROJECT_SOURCE_DIR}/include/libtarven.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

include(CMakePackageConfigHelpers)
set(TARVEN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarven)
install(EXPORT tarvenTargets NAMESPACE tarven:: DESTINATION ${TARVEN_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tarvenConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tarvenConfig.cmake INSTALL_DESTINATION ${TARVEN_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tarvenConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tarvenConfig.cmake ${PROJECT_BINARY_DIR}/tarvenConfigVersion.cmake
  DESTINATION ${TARVEN_CMAKE_DIR} COMPONENT development)

# tarven.pc names the prefix it is installed to, known only when it is
# installed (`cmake --install build --prefix P`): written then, with plain
# paths. Outside /usr, whose library folder the loader searches, the
# programs it links get a RUNPATH to the prefix's library folder, so that
# they start without LD_LIBRARY_PATH.
install(CODE "
  set(TARVEN_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(TARVEN_PC_RUNPATH \"\")
  if(NOT TARVEN_PC_PREFIX MATCHES \"^/usr/?$\")
    set(TARVEN_PC_RUNPATH \" -Wl,-rpath,\\\${libdir}\")
  endif()
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/tarven.pc.in\"
    \"${PROJECT_BINARY_DIR}/pkgconfig/tarven.pc\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
    TYPE FILE FILES \"${PROJECT_BINARY_DIR}/pkgconfig/tarven.pc\")
" COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/docs/api.md ${PROJECT_SOURCE_DIR}/docs/format.md
  ${PROJECT_SOURCE_DIR}/examples/library/draw_glyph.c
  ${PROJECT_SOURCE_DIR}/examples/library/CMakeLists.txt
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libtarven-dev COMPONENT development)
