# tovren_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [OWN_BUS])
# Builds one Qt Test executable and registers it with CTest. Tests labelled "ui"
# need a display: each runs on one of its own (scripts/owndisplay.sh), and they are left
# out of the sanitizer run. OWN_BUS runs the test on a
# session bus and keyring of its own (scripts/ownbus.sh). TIMEOUT (120 s when not
# given) is about what the test may take beside the rest of the suite; CTest's limit is
# three times that, so that a machine loaded twice over (scripts/test.sh --busy) ends
# only a test that hangs.
function(tovren_add_test)
  cmake_parse_arguments(T "OWN_BUS" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
  set(command $<TARGET_FILE:${T_NAME}>)
  if(T_OWN_BUS)
    set(command bash ${PROJECT_SOURCE_DIR}/scripts/ownbus.sh ${command})
  endif()
  if("ui" IN_LIST T_LABELS)
    set(command bash ${PROJECT_SOURCE_DIR}/scripts/owndisplay.sh ${command})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${command})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  # The sanitizer run does not run them, so it does not build them either.
  if(TOVREN_SANITIZE AND "ui" IN_LIST T_LABELS)
    set_target_properties(${T_NAME} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()
