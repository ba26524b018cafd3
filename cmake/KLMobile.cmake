# Layers enforced by the build.
#
# Every folder of code is its own library, and sees only the headers of the libraries it links: the
# project root is on no target's include path. Instead each library gets a folder of its own under
# build/layers/NAME/ holding links to its public headers at their usual paths ("Platform/base/RunLoop.h"),
# published as its PUBLIC include directory. Including a header of a layer one does not link (Platform
# including Classes, the engines including the screens, the devserver including Classes) fails with
# "No such file". Headers in a folder's internal/ subfolder are linked into a second folder that only the
# library itself sees.

# kl_layer_headers(TARGET FOLDER [WHOLE_TREE]): TARGET publishes FOLDER's headers (FOLDER/*.h) and sees
# FOLDER/internal/*.h privately. WHOLE_TREE publishes every header under FOLDER (for tests and tools, whose
# subfolders are their own).
function(kl_layer_headers target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "WHOLE_TREE" "" "")
  set(public_root ${PROJECT_BINARY_DIR}/layers/${target})
  set(private_root ${PROJECT_BINARY_DIR}/layers/${target}-internal)
  if(arg_WHOLE_TREE)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
      ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    set(internal_headers "")
  else()
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    file(GLOB internal_headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
      ${PROJECT_SOURCE_DIR}/${folder}/internal/*.h)
  endif()
  # A header removed since the last configure leaves no link behind.
  file(REMOVE_RECURSE ${public_root} ${private_root})
  foreach(header IN LISTS headers)
    get_filename_component(dir ${public_root}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${public_root}/${header} SYMBOLIC)
  endforeach()
  file(MAKE_DIRECTORY ${public_root})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${public_root})
  elseif(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${public_root})
  else()
    target_include_directories(${target} PUBLIC ${public_root})
  endif()
  if(internal_headers)
    foreach(header IN LISTS internal_headers)
      get_filename_component(dir ${private_root}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${private_root}/${header} SYMBOLIC)
    endforeach()
    target_include_directories(${target} PRIVATE ${private_root})
  endif()
endfunction()

# Build time. Every target of ours compiles its sources in batches of up to KLMOBILE_UNITY_BATCH_SIZE files
# (a unity build), so that the headers and the inline functions and templates the files of a batch share
# are compiled once, not once per file: the tests' GoogleTest macros, the standard library, Qt. The batches
# are made by cmake/unity-groups.py, which keeps apart the files that declare the same file-local name, and
# leaves alone those that switch the compiler to another instruction set (#pragma GCC target, the AVX-512
# headers): in a batch the switch would reach the files after them. A file with compile definitions or
# options of its own always compiles alone. (Precompiled headers were measured too: beside the batches
# they cost more to build than they saved, and GCC 12 reported out-of-bounds reads of std::string that
# are not there in files compiled with them.)
option(KLMOBILE_UNITY "Compile each target's sources in batches (unity build)" ON)
set(KLMOBILE_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of a unity build")
set(KL_UNITY_GROUPS ${CMAKE_CURRENT_LIST_DIR}/unity-groups.py)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# Files that compile alone: after other code in one translation unit, GCC 12 reports a read out of bounds
# of the standard library that is not there (-Wstringop-overread in std::string::find).
set(KL_UNITY_ALONE ${PROJECT_SOURCE_DIR}/Platform/net/HttpResponseHead.cpp)

# kl_unity_build(TARGET): TARGET's sources in batches.
function(kl_unity_build target)
  if(NOT KLMOBILE_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(files "")
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.cpp$" AND IS_ABSOLUTE ${source} AND EXISTS ${source})
      list(APPEND files ${source})
    endif()
  endforeach()
  list(REMOVE_ITEM files ${KL_UNITY_ALONE})
  execute_process(COMMAND ${Python3_EXECUTABLE} ${KL_UNITY_GROUPS} ${KLMOBILE_UNITY_BATCH_SIZE} ${files}
    OUTPUT_VARIABLE groups COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" groups "${groups}")
  foreach(entry IN LISTS groups)
    if(entry MATCHES "^([0-9]+) (.+)$")
      set_property(SOURCE ${CMAKE_MATCH_2} TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # GCC takes a batch's files for headers, and a type of a file's anonymous namespace used by one of its
  # classes for a header's mistake.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# kl_library(NAME FOLDER [DEPS...]): the library NAME from FOLDER/*.cpp (FOLDER's own headers only, when it
# has no sources), linking DEPS publicly: a library's headers may include its dependencies' headers.
function(kl_library name folder)
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp
    ${PROJECT_SOURCE_DIR}/${folder}/internal/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC ${ARGN})
    kl_unity_build(${name})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
  kl_layer_headers(${name} ${folder})
endfunction()

# kl_platform_library(NAME DEPS...): the library kl_NAME from Platform/NAME.
function(kl_platform_library name)
  kl_library(kl_${name} Platform/${name} ${ARGN})
endfunction()

# kl_test(NAME DIR LABEL LIBS...): one GoogleTest executable from tests/DIR/*.cpp linking LIBS (the layers it
# tests and what they need; Platform tests link only Platform), every case a ctest test carrying LABEL
# ("unit" runs in the sanitizer build too; "integration" starts servers). KL_TEST_EXTRA_PROPERTIES, when set,
# adds test properties to every case. Files listed in KL_TEST_SHARED_SOURCES are left out: several
# executables link them from a small library of their own. The target unit_tests builds every executable
# of the "unit" label, and only those: what the sanitizer build runs.
function(kl_test name dir label)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(srcs AND KL_TEST_SHARED_SOURCES)
    list(REMOVE_ITEM srcs ${KL_TEST_SHARED_SOURCES})
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE kl_testmain kl_testsupport GTest::gmock ${ARGN})
  kl_unity_build(${name})
  if(label STREQUAL "unit")
    if(NOT TARGET unit_tests)
      add_custom_target(unit_tests)
      add_dependencies(unit_tests klresources)
    endif()
    add_dependencies(unit_tests ${name})
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} ${KL_TEST_EXTRA_PROPERTIES} DISCOVERY_TIMEOUT 60)
endfunction()
