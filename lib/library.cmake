# libtarven: the C interface of include/libtarven.h (lib/c_api.cpp) over
# the format library, with the format library's sources and sinks over the
# platform's files (io/) and the platform library under it. Its sources are
# named here once, for every build that has it: the native shared and static
# libraries (cmake/Library.cmake), the WebAssembly module (bindings/js) and
# the fuzz target of the C interface.
set(TARVEN_LIBRARY_SOURCES ${PROJECT_SOURCE_DIR}/lib/c_api.cpp
  ${PROJECT_SOURCE_DIR}/io/font_files.cpp ${TARVEN_PLATFORM_SOURCES})

# tarven_c_library(TARGET KIND FORMAT): libtarven as a library of KIND
# (STATIC, SHARED) over FORMAT, the format library as a target of objects,
# which become part of the library, or as a library linked to it. Symbols
# are hidden but for the header's calls.
function(tarven_c_library target kind format)
  add_library(${target} ${kind} ${TARVEN_LIBRARY_SOURCES})
  get_target_property(format_type ${format} TYPE)
  if(format_type STREQUAL "OBJECT_LIBRARY")
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${format}>)
  else()
    target_link_libraries(${target} PUBLIC ${format})
  endif()
  if(TARGET Threads::Threads)
    target_link_libraries(${target} PRIVATE Threads::Threads)
  endif()
  if(WIN32)
    # CommandLineToArgvW of the platform library.
    target_link_libraries(${target} PRIVATE shell32)
  endif()
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON POSITION_INDEPENDENT_CODE ON)
  target_compile_definitions(${target} PRIVATE TARVEN_BUILDING_LIBRARY)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/lib
    ${PROJECT_SOURCE_DIR}/io ${PROJECT_SOURCE_DIR}/core ${PROJECT_SOURCE_DIR}/platform)
  # The C interface's own file keeps its types in the debug information
  # whatever the build's level (-g1 gives line tables only), so that the
  # ABI check reads the calls' signatures from any build. (A property of
  # the file in the folder that builds the target.)
  if(NOT MSVC AND NOT EMSCRIPTEN)
    set_source_files_properties(${PROJECT_SOURCE_DIR}/lib/c_api.cpp PROPERTIES COMPILE_OPTIONS -g)
  endif()
endfunction()
