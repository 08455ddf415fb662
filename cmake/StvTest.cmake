# stv_add_test(<name> SOURCES <files...> LIBS <targets...> [PROFILES 9x nt ...] [SERIAL] [TIMEOUT <s>])
#
# Builds one GoogleTest program and registers its cases with CTest. Every case
# runs through cmake/run-test.sh, which sets STAVEMARK_TEST (the disk stand-in
# then refuses anything but image files and loop devices), STAVEMARK_HOME in the
# build tree (no test touches the user's settings), STV_SOURCE_DIR and
# STV_BINARY_DIR. With PROFILES the cases run once per Windows profile
# (STAVEMARK_WINDOWS), each run named <case>/<profile>.
# A source registered with stv_add_test_fixture is not compiled again: the
# program links the fixture's one build.
include(GoogleTest)
find_package(GTest REQUIRED)
find_program(STV_LLD ld.lld)

# A library that goes into test programs alone is compiled as programs are
# (-fPIE, not the project's -fPIC): a precompiled header serves only sources
# built with the same settings, and the test programs share one.
function(stv_compile_as_test_program target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${target} PRIVATE -fPIE)
endfunction()

# stv_add_test_fixture(<source> LIBS <targets...>)
#
# A fixture source that many test programs list, compiled once as an object
# library that reuses the test programs' precompiled header; LIBS supply its
# include folders. Only for sources that use no definition a single program
# adds.
function(stv_add_test_fixture source)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  get_filename_component(path ${source} ABSOLUTE)
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
  string(MAKE_C_IDENTIFIER "fixture_${relative}" name)
  add_library(${name} OBJECT ${path})
  target_link_libraries(${name} PRIVATE ${F_LIBS} stv_testsupport GTest::gtest GTest::gmock)
  stv_compile_as_test_program(${name})
  target_precompile_headers(${name} REUSE_FROM stv_testsupport)
  set_property(GLOBAL PROPERTY "stv_test_fixture:${path}" ${name})
endfunction()

function(stv_add_test name)
  cmake_parse_arguments(T "SERIAL" "TIMEOUT" "SOURCES;LIBS;PROFILES" ${ARGN})
  set(sources "")
  set(fixtures "")
  foreach(source IN LISTS T_SOURCES)
    get_filename_component(path ${source} ABSOLUTE)
    get_property(fixture GLOBAL PROPERTY "stv_test_fixture:${path}")
    if(fixture)
      list(APPEND fixtures ${fixture})
    else()
      list(APPEND sources ${source})
    endif()
  endforeach()
  add_executable(${name} ${sources})
  # A source taken into a unity file is no longer the main file, and GCC then
  # flags every test whose fixture lives in an anonymous namespace.
  target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  # lld links the large test programs in about half the time of GNU ld; the
  # programs users run keep the system's default linker.
  if(STV_LLD)
    target_link_options(${name} PRIVATE -fuse-ld=lld)
  endif()
  target_link_libraries(${name} PRIVATE ${fixtures} ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  if(TARGET stv_testsupport)
    target_link_libraries(${name} PRIVATE stv_testsupport)
    target_precompile_headers(${name} REUSE_FROM stv_testsupport)
  endif()
  # The launcher carries the environment: a list-valued ENVIRONMENT property
  # does not survive gtest_discover_tests.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
    ${CMAKE_SOURCE_DIR}/cmake/run-test.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}
    ${CMAKE_BINARY_DIR}/testhome/${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_PROFILES)
    set(T_PROFILES "-")
  endif()
  foreach(profile IN LISTS T_PROFILES)
    set(suffix "")
    set(props TIMEOUT ${T_TIMEOUT})
    if(NOT profile STREQUAL "-")
      set(suffix "/${profile}")
      list(APPEND props ENVIRONMENT "STAVEMARK_WINDOWS=${profile}")
    endif()
    if(T_SERIAL)
      list(APPEND props RUN_SERIAL TRUE)
    endif()
    # Discovery runs the program to list its cases; on a loaded machine the
    # default 5 s is not enough for the larger programs to start.
    gtest_discover_tests(${name}
      TEST_SUFFIX "${suffix}"
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES ${props})
  endforeach()
endfunction()
