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

# Build time. Every target of ours parses the standard headers once (a precompiled header), the screen
# layer's targets Qt's and the tests GoogleTest's too, and compiles its sources in batches of a few files
# (a unity build), so that a header or an inline function shared by the files of a batch is compiled once.
# Files that switch the compiler to another instruction set (#pragma GCC target, the AVX-512 headers) stay
# alone: in a batch the switch would reach the files after them.
option(KLMOBILE_PCH "Precompile the standard, Qt and GoogleTest headers" ON)
option(KLMOBILE_UNITY "Compile each target's sources in batches (unity build)" ON)
set(KLMOBILE_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of a unity build")
set(KL_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)
set(KL_UNITY_GROUPS ${CMAKE_CURRENT_LIST_DIR}/unity-groups.py)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# Files compiled as they are, alone and without the precompiled headers: with them GCC 12 reports a read
# out of bounds of the standard library that is not there (-Wstringop-overread in std::string::find).
set(KL_PLAIN_SOURCES ${PROJECT_SOURCE_DIR}/Platform/net/HttpResponseHead.cpp)
if(KLMOBILE_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # A precompiled header without a time stamp, so that one restored from the compiler cache is taken.
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
endif()

# kl_fast_build(TARGET [QT] [GTEST] [HEADERS <header>...]): the precompiled headers (the standard ones; QT
# adds Qt's, GTEST GoogleTest's, HEADERS others) and the unity build for TARGET.
function(kl_fast_build target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "QT;GTEST" "" "HEADERS")
  get_target_property(sources ${target} SOURCES)
  if(KLMOBILE_PCH)
    set(headers ${KL_PCH_DIR}/Std.h)
    if(arg_QT)
      list(APPEND headers ${KL_PCH_DIR}/Qt.h)
    endif()
    if(arg_GTEST)
      list(APPEND headers ${KL_PCH_DIR}/GTest.h)
    endif()
    list(APPEND headers ${arg_HEADERS})
    target_precompile_headers(${target} PRIVATE ${headers})
    foreach(source IN LISTS sources)
      if(source IN_LIST KL_PLAIN_SOURCES)
        set_property(SOURCE ${source} TARGET_DIRECTORY ${target} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endif()
  if(KLMOBILE_UNITY)
    # Batches of files that declare no file-local name twice (cmake/unity-groups.py); the rest compile
    # alone.
    set(files "")
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.cpp$" AND IS_ABSOLUTE ${source} AND EXISTS ${source})
        list(APPEND files ${source})
      endif()
    endforeach()
    list(REMOVE_ITEM files ${KL_PLAIN_SOURCES})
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
  endif()
endfunction()

# kl_uses_qt(DEPS...): sets KL_USES_QT in the caller when DEPS name Qt or the screen layer's libraries.
function(kl_uses_qt)
  set(qt OFF)
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^Qt6::|^kl_ui$|^kl_screens|^kl_core_app$")
      set(qt ON)
    endif()
  endforeach()
  set(KL_USES_QT ${qt} PARENT_SCOPE)
endfunction()

# kl_library(NAME FOLDER [DEPS...]): the library NAME from FOLDER/*.cpp (FOLDER's own headers only, when it
# has no sources), linking DEPS publicly: a library's headers may include its dependencies' headers.
function(kl_library name folder)
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp
    ${PROJECT_SOURCE_DIR}/${folder}/internal/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC ${ARGN})
    kl_uses_qt(${ARGN})
    if(KL_USES_QT)
      kl_fast_build(${name} QT)
    else()
      kl_fast_build(${name})
    endif()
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
  kl_uses_qt(${ARGN})
  if(KL_USES_QT)
    kl_fast_build(${name} GTEST QT)
  else()
    kl_fast_build(${name} GTEST)
  endif()
  if(label STREQUAL "unit")
    if(NOT TARGET unit_tests)
      add_custom_target(unit_tests)
      add_dependencies(unit_tests klresources)
    endif()
    add_dependencies(unit_tests ${name})
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} ${KL_TEST_EXTRA_PROPERTIES} DISCOVERY_TIMEOUT 60)
endfunction()
