# Precompiled headers for the test build (VIBRANE_PRECOMPILED_HEADERS, on in
# the preset host-asan). GoogleTest's and CLI11's headers are header-heavy,
# and under the sanitizers each translation unit that includes them spends
# seconds parsing them again; here each is parsed once, into a precompiled
# header that every target using it shares (REUSE_FROM).
#
# A shared precompiled header is valid only for translation units compiled
# with the options it was made with. GCC checks that and, with the
# -Winvalid-pch CMake adds, says so; under -Werror a mismatch stops the
# build rather than quietly parsing the headers again. Targets built with
# options of their own (position-independent code, -fno-pie, -Og) keep parsing
# the headers themselves.
#
# Only third-party and standard headers are precompiled, never our own: a
# translation unit sees the same declarations of the project as without
# them. Builds without the option (the preset host, a build of your own)
# compile every file on its own, so a missing #include still shows there.

option(VIBRANE_PRECOMPILED_HEADERS "Precompile GoogleTest's, CLI11's and the standard library's headers once" OFF)

# The standard headers most of our host sources include.
set(vibrane_pch_standard_headers
    <algorithm> <array> <cstdint> <cstdio> <cstring> <filesystem> <functional> <map> <memory> <optional> <regex>
    <sstream> <string> <string_view> <vector>)

# <target> links one of <libraries> (a list), directly or through the link
# interface of the project's own targets it links.
function(vibrane_links_to target libraries out)
  set(seen "")
  set(queue ${target})
  set(found FALSE)
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    set(libs "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND libs ${direct})
      endif()
    endif()
    get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND libs ${interface})
    endif()
    foreach(lib IN LISTS libs)
      if(lib IN_LIST libraries)
        set(found TRUE)
        break()
      endif()
      list(APPEND queue ${lib})
    endforeach()
    if(found)
      break()
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Whether <target> compiles with the options the shared headers are made
# with: C++ objects of a plain build (not position-independent, no
# optimisation level of its own).
function(vibrane_takes_shared_pch target out)
  set(ok FALSE)
  get_target_property(type ${target} TYPE)
  if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
    get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
    get_target_property(options ${target} COMPILE_OPTIONS)
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(NOT pic AND NOT own AND NOT reused AND NOT "${options}" MATCHES "-f(no-)?(pie|pic|PIE|PIC)|(^|;)-O")
      set(ok TRUE)
    endif()
  endif()
  set(${out} ${ok} PARENT_SCOPE)
endfunction()

# The targets defined in <dir> and below.
function(vibrane_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vibrane_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The quoted and the angle-bracket includes of <file>.
function(vibrane_includes file quoted angled)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  set(q "")
  set(a "")
  foreach(line IN LISTS lines)
    if(line MATCHES "include[ \t]*\"([^\"]+)\"")
      list(APPEND q ${CMAKE_MATCH_1})
    elseif(line MATCHES "include[ \t]*<([^>]+)>")
      list(APPEND a ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${quoted} ${q} PARENT_SCOPE)
  set(${angled} ${a} PARENT_SCOPE)
endfunction()

# Whether one of <includes> names one of <headers> (full paths).
function(vibrane_names_one_of includes headers out)
  set(found FALSE)
  foreach(include IN LISTS includes)
    foreach(header IN LISTS headers)
      string(LENGTH "${header}" hl)
      string(LENGTH "/${include}" il)
      if(hl GREATER_EQUAL il)
        math(EXPR start "${hl} - ${il}")
        string(SUBSTRING "${header}" ${start} -1 tail)
        if(tail STREQUAL "/${include}")
          set(found TRUE)
          break()
        endif()
      endif()
    endforeach()
    if(found)
      break()
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The project's headers that include <prefix>... (an angle-bracket include),
# directly or through others of them.
function(vibrane_headers_including prefix out)
  file(GLOB_RECURSE headers LIST_DIRECTORIES false ${PROJECT_SOURCE_DIR}/*.h ${PROJECT_SOURCE_DIR}/*.hpp)
  list(FILTER headers EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/build/")
  set(found "")
  set(rest "")
  foreach(h IN LISTS headers)
    vibrane_includes(${h} quoted angled)
    list(FILTER angled INCLUDE REGEX "^${prefix}")
    if(angled)
      list(APPEND found ${h})
    elseif(quoted)
      list(APPEND rest ${h})
      set(includes_of_${h} ${quoted})
    endif()
  endforeach()
  set(grew TRUE)
  while(grew)
    set(grew FALSE)
    foreach(h IN LISTS rest)
      vibrane_names_one_of("${includes_of_${h}}" "${found}" names)
      if(names)
        list(APPEND found ${h})
        list(REMOVE_ITEM rest ${h})
        set(grew TRUE)
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Sources of <target> that include neither <prefix>... nor one of <headers>
# compile without the precompiled header: loading it would cost them the
# code of the header's namespace-scope objects. <out>: whether any source
# is left that uses it.
function(vibrane_skip_pch_where_unused target prefix headers out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(used FALSE)
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    if(IS_ABSOLUTE ${source})
      set(path ${source})
    else()
      set(path ${dir}/${source})
    endif()
    if(NOT EXISTS ${path})
      continue()
    endif()
    vibrane_includes(${path} quoted angled)
    list(FILTER angled INCLUDE REGEX "^${prefix}")
    vibrane_names_one_of("${quoted}" "${headers}" names)
    if(angled OR names)
      set(used TRUE)
    else()
      set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  set(${out} ${used} PARENT_SCOPE)
endfunction()

# Every target of the project that links one of <libraries> (a list) and
# compiles with the shared options uses one precompiled header of the
# headers that follow HEADERS. MAKER <name>: a target of its own, with an
# empty source, makes it; it is defined in this (the top) directory, whose
# build steps Ninja starts ahead of the others', so that the header is made
# first. Without MAKER the first target that uses the header makes it. With
# ONLY_WHERE_INCLUDED <prefix>, only sources that include <prefix>...
# (directly or through the project's headers) use it.
function(vibrane_share_pch libraries)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "MAKER;ONLY_WHERE_INCLUDED" "HEADERS")
  if(ARG_ONLY_WHERE_INCLUDED)
    vibrane_headers_including(${ARG_ONLY_WHERE_INCLUDED} headers)
  endif()
  vibrane_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(maker "")
  if(ARG_MAKER)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${ARG_MAKER}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Generated: the translation unit of a precompiled header's maker.\n")
    add_library(${ARG_MAKER} OBJECT ${source})
    list(GET libraries 0 library)
    target_link_libraries(${ARG_MAKER} PRIVATE ${library})
    vibrane_make_pch(${ARG_MAKER} ${ARG_HEADERS})
    set(maker ${ARG_MAKER})
  endif()
  foreach(t IN LISTS targets)
    vibrane_takes_shared_pch(${t} takes)
    if(NOT takes)
      continue()
    endif()
    vibrane_links_to(${t} "${libraries}" links)
    if(NOT links)
      continue()
    endif()
    set(used TRUE)
    if(ARG_ONLY_WHERE_INCLUDED)
      vibrane_skip_pch_where_unused(${t} ${ARG_ONLY_WHERE_INCLUDED} "${headers}" used)
    endif()
    if(maker)
      target_precompile_headers(${t} REUSE_FROM ${maker})
    elseif(used)
      set(maker ${t})
      vibrane_make_pch(${t} ${ARG_HEADERS})
    endif()
  endforeach()
endfunction()

# <target> makes the precompiled header of the headers that follow.
function(vibrane_make_pch target)
  target_precompile_headers(${target} PRIVATE ${ARGN})
  # CMake writes the header's source when it generates this target but looks
  # for it, by path, when it generates a target of another directory that
  # reuses it, which may come first: it must exist before the first
  # generation. CMake fills it in.
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(header ${binary_dir}/CMakeFiles/${target}.dir/cmake_pch.hxx)
  if(NOT EXISTS ${header})
    file(WRITE ${header} "")
  endif()
endfunction()

# Called once every target is defined.
function(vibrane_use_precompiled_headers)
  if(NOT VIBRANE_PRECOMPILED_HEADERS)
    return()
  endif()
  # Test targets first: a target that links both takes GoogleTest's.
  vibrane_share_pch("GTest::gtest;GTest::gtest_main;GTest::GTest;GTest::Main" MAKER vibrane_gtest_pch
                    HEADERS <gtest/gtest.h> ${vibrane_pch_standard_headers})
  # CLI11's validators are namespace-scope objects whose code every
  # translation unit that sees the header compiles: only those that include
  # it take the header (not those that include only its errors, CLI/Error.hpp).
  vibrane_share_pch(CLI11::CLI11 ONLY_WHERE_INCLUDED "CLI/CLI[.]hpp" HEADERS <CLI/CLI.hpp> ${vibrane_pch_standard_headers})
endfunction()
