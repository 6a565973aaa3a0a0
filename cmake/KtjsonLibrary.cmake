# ktjson_add_library(NAME MAP file [LINKS ...])
# A shared library with SONAME lib<NAME>.so.1, hidden visibility and the
# exports of its version script, built from its sources in libraries.txt
# (the list the Python package's build reads too). <NAME>_objects holds the
# same objects for tests that reach internal routines.
function(ktjson_library_sources name out)
  file(STRINGS ${PROJECT_SOURCE_DIR}/libraries.txt lines)
  set(current "")
  set(sources "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^library ([^ ]+) ([^ ]+)$")
      set(current ${CMAKE_MATCH_1})
      set(folder ${CMAKE_MATCH_2})
    elseif(current STREQUAL name AND line MATCHES "^source ([^ ]+)(.*)$")
      set(file ${PROJECT_SOURCE_DIR}/${folder}/${CMAKE_MATCH_1})
      list(APPEND sources ${file})
      string(STRIP "${CMAKE_MATCH_2}" flags)
      if(flags)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        set_source_files_properties(${file} DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}
          PROPERTIES COMPILE_OPTIONS "${flags}")
      endif()
    endif()
  endforeach()
  if(NOT sources)
    message(FATAL_ERROR "libraries.txt names no sources for ${name}")
  endif()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

function(ktjson_add_library name)
  cmake_parse_arguments(ARG "" "MAP" "LINKS" ${ARGN})
  ktjson_library_sources(${name} ARG_SOURCES)
  add_library(${name}_objects OBJECT ${ARG_SOURCES})
  target_include_directories(${name}_objects
    PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    PRIVATE ${PROJECT_SOURCE_DIR}/support ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_LINKS)
    target_link_libraries(${name}_objects PUBLIC ${ARG_LINKS})
  endif()

  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects>)
  add_library(ktjson::${name} ALIAS ${name})
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    INSTALL_RPATH "$ORIGIN"
    LINK_DEPENDS ${ARG_MAP})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_options(${name} PRIVATE "LINKER:--version-script=${ARG_MAP}")
  if(NOT KTJSON_SANITIZE)
    target_link_options(${name} PRIVATE "LINKER:--no-undefined")
  endif()
  if(ARG_LINKS)
    target_link_libraries(${name} PRIVATE ${ARG_LINKS})
  endif()
endfunction()
