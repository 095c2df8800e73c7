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

# Files are read and written by the platform library, through the format
# library's sources and sinks over it (font_files.h), compiled here once more
# for the library.
add_library(tarven_library_io OBJECT ${PROJECT_SOURCE_DIR}/platform/font_files.cpp
  ${PROJECT_SOURCE_DIR}/platform/input.cpp ${TARVEN_PLATFORM_SOURCE})
target_include_directories(tarven_library_io PRIVATE ${PROJECT_SOURCE_DIR}/platform
  ${PROJECT_SOURCE_DIR}/core)
set_target_properties(tarven_library_io PROPERTIES POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
tarven_instrument(tarven_library_io)

function(tarven_library target kind)
  add_library(${target} ${kind} ${PROJECT_SOURCE_DIR}/core/c_api.cpp
    $<TARGET_OBJECTS:tarven_format_objects> $<TARGET_OBJECTS:tarven_library_io>)
  target_link_libraries(${target} PRIVATE Threads::Threads)
  if(WIN32)
    target_link_libraries(${target} PRIVATE shell32)
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME tarven CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON POSITION_INDEPENDENT_CODE ON)
  target_compile_definitions(${target} PRIVATE TARVEN_BUILDING_LIBRARY)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/core
    ${PROJECT_SOURCE_DIR}/platform)
  tarven_instrument(${target})
endfunction()

include(GNUInstallDirs)
tarven_library(tarven_static STATIC)
if(NOT WIN32)
  tarven_library(tarven_shared SHARED)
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
