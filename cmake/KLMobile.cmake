# kl_platform_library(NAME DEPS...): the library kl_NAME from Platform/NAME/*.cpp.
function(kl_platform_library name)
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Platform/${name}/*.cpp)
  add_library(kl_${name} STATIC ${srcs})
  target_include_directories(kl_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(kl_${name} PUBLIC ${ARGN})
  set(KL_PLATFORM_LIBRARIES ${KL_PLATFORM_LIBRARIES} kl_${name} CACHE INTERNAL "")
endfunction()

# kl_test(NAME DIR LABEL [LIBS...]): one GoogleTest executable from tests/DIR/*.cpp, every case a ctest
# test carrying LABEL ("unit" runs in the sanitizer build too; "integration" starts servers).
function(kl_test name dir label)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE kl_testsupport klclasses GTest::gmock ${ARGN})
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
endfunction()
