# stv_add_test(<name> SOURCES <files...> LIBS <targets...> [PROFILES 9x nt ...] [SERIAL] [TIMEOUT <s>])
#
# Builds one GoogleTest program and registers its cases with CTest. Every test
# runs with STAVEMARK_TEST set (the disk stand-in then refuses anything but image
# files and loop devices) and with STAVEMARK_HOME in the build tree, so no test
# touches the user's settings. With PROFILES the cases run once per Windows
# profile (STAVEMARK_WINDOWS), each run named <case>/<profile>.
include(GoogleTest)
find_package(GTest REQUIRED)

function(stv_add_test name)
  cmake_parse_arguments(T "SERIAL" "TIMEOUT" "SOURCES;LIBS;PROFILES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  if(TARGET stv_testsupport)
    target_link_libraries(${name} PRIVATE stv_testsupport)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_PROFILES)
    set(T_PROFILES "-")
  endif()
  foreach(profile IN LISTS T_PROFILES)
    set(home ${CMAKE_BINARY_DIR}/testhome/${name})
    set(suffix "")
    set(env "")
    if(NOT profile STREQUAL "-")
      set(home ${home}-${profile})
      set(suffix "/${profile}")
      list(APPEND env "STAVEMARK_WINDOWS=${profile}")
    endif()
    list(APPEND env "STAVEMARK_TEST=1" "STAVEMARK_HOME=${home}"
         "STV_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "STV_BINARY_DIR=${CMAKE_BINARY_DIR}")
    set(props ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
    if(T_SERIAL)
      list(APPEND props RUN_SERIAL TRUE)
    endif()
    gtest_discover_tests(${name}
      TEST_SUFFIX "${suffix}"
      DISCOVERY_MODE PRE_TEST
      PROPERTIES ${props})
  endforeach()
endfunction()
