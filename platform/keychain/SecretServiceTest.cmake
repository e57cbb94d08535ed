# qv_secret_service_test(NAME <test> SOURCE <file.cpp> LIBS <targets...>)
#
# A GoogleTest program that needs a Secret Service: CTest runs it through
# scripts/with-secret-service.sh, which gives it a private D-Bus session with
# an unlocked keyring in a fresh folder. Its source is named *_service.cpp so
# that qv_module does not also register it as an ordinary test.
function(qv_secret_service_test)
  cmake_parse_arguments(T "" "NAME;SOURCE" "LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCE})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
  add_test(NAME ${T_NAME} COMMAND ${CMAKE_SOURCE_DIR}/scripts/require-tools.sh
           dbus-run-session=dbus-daemon dbus-send=dbus-bin gnome-keyring-daemon=gnome-keyring awk=mawk --
           ${CMAKE_SOURCE_DIR}/scripts/with-secret-service.sh $<TARGET_FILE:${T_NAME}>)
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QV_SOURCE_DIR=${CMAKE_SOURCE_DIR}" TIMEOUT 300)
endfunction()
