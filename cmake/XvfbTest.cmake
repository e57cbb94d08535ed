# qv_xvfb_test_properties(<test> [COMPOSITING] [RESOURCE_LOCK <lock>...]
#                         [ENVIRONMENT <VAR=value>...])
#
# The properties of a test on a private Xvfb display (scripts/with-xvfb.sh,
# scripts/xvfb-session.sh). The server, the application and the window
# manager each keep a processor busy at times, and a compositing manager
# another: CTest counts the test as two processors, three with COMPOSITING,
# so that `ctest -j N` runs no more of them than the machine has processors
# for. Their waits give up only once the application stops working towards
# what they wait for, so the time-out is a last resort that a run on a
# machine loaded many times over stays within. RESOURCE_LOCK names what the
# test holds besides its display (fixed ports) so that CTest runs no other
# test holding it beside it.
function(qv_xvfb_test_properties name)
  cmake_parse_arguments(X "COMPOSITING" "" "ENVIRONMENT;RESOURCE_LOCK" ${ARGN})
  set(processors 2)
  if(X_COMPOSITING)
    set(processors 3)
  endif()
  set_tests_properties(${name} PROPERTIES PROCESSORS ${processors} TIMEOUT 900)
  if(X_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${X_RESOURCE_LOCK}")
  endif()
  if(X_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${X_ENVIRONMENT}")
  endif()
endfunction()
