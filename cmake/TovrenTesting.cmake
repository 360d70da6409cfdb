# tovren_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s])
# Builds one Qt Test executable and registers it with CTest. Tests labelled "ui"
# need a display and are left out of the sanitizer run.
function(tovren_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  # The sanitizer run does not run them, so it does not build them either.
  if(TOVREN_SANITIZE AND "ui" IN_LIST T_LABELS)
    set_target_properties(${T_NAME} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()
