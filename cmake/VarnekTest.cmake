# varnek_test(NAME LABEL [SERIAL] SOURCES... LIBS ...): one GoogleTest binary registered with
# ctest. SERIAL runs its tests alone, for those that measure how fast the daemon answers.
function(varnek_test name label)
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  # Tests include shared helpers by their path from the root (tests/printers.h).
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(NOT T_SOURCES MATCHES "main\\.cpp")
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    VARNEK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VARNEK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} RUN_SERIAL ${serial} DISCOVERY_TIMEOUT 60)
endfunction()
