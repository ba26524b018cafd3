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

# kl_library(NAME FOLDER [DEPS...]): the library NAME from FOLDER/*.cpp (FOLDER's own headers only, when it
# has no sources), linking DEPS publicly: a library's headers may include its dependencies' headers.
function(kl_library name folder)
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp
    ${PROJECT_SOURCE_DIR}/${folder}/internal/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC ${ARGN})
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
# adds test properties to every case.
function(kl_test name dir label)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE kl_testsupport GTest::gmock ${ARGN})
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} ${KL_TEST_EXTRA_PROPERTIES} DISCOVERY_TIMEOUT 60)
endfunction()
