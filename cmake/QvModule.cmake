# qv_module(NAME <name> DIR <dir> [QT] [HELPER_VARIANT] [DEPS ...] [TEST_DEPS ...])
#
# One static library per folder: every .cpp below DIR except those under a
# tests/ folder. Each DIR/tests/*_test.cpp becomes one GoogleTest executable
# registered with CTest; DIR/tests/support/*.cpp, if any, is compiled into a
# small library that those tests share.
# (tests/<sub>/*_test.cpp count too, for modules split into folders.)
#
# HELPER_VARIANT also builds <name>_helper with QV_HELPER_BUILD defined
# (assertions compiled out), linking the _helper variants of the DEPS that
# have one. The privileged helper links only such variants and no Qt.
# The test programs are half of the build. Each module's tests share one
# precompiled header of what they nearly all parse (GoogleTest, the standard
# library and, in Qt modules, Qt's common headers), and carry line tables
# only: enough for a backtrace, a fraction of the full debug information that
# every one of them would otherwise compile and link.
set(QV_TEST_PCH_HEADERS
  <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <atomic> <chrono> <cstdint> <cstring> <filesystem> <functional> <map> <memory>
  <mutex> <optional> <set> <string> <thread> <vector>)
set(QV_TEST_PCH_QT_CORE_HEADERS
  <QCoreApplication> <QDir> <QFile> <QObject> <QSettings> <QString> <QTemporaryDir>)
set(QV_TEST_PCH_QT_WIDGETS_HEADERS <QApplication> <QImage> <QPainter> <QWidget>)

# Product code (every module's library and the programs that ship) builds
# without a warning, and QV_WERROR keeps it so: a new warning fails the build
# instead of scrolling past. The build machines and ./run.sh use Debian's
# compiler and Qt, which this code is kept clean for; a newer compiler or Qt
# with warnings of its own can be told -DQV_WERROR=OFF. Tests, benchmarks and
# fuzz targets stay without it (GoogleTest's and Qt's test macros warn on
# compilers the product does not).
option(QV_WERROR "Treat warnings in product code as errors" ON)
function(qv_product_warnings target)
  if(QV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# qv_links_to(<target> <library> <out>): whether <target> reaches <library>
# through its link dependencies (those declared so far).
function(qv_links_to target library out)
  set(seen)
  set(queue ${target})
  set(${out} FALSE PARENT_SCOPE)
  while(queue)
    list(POP_FRONT queue t)
    if(t STREQUAL library)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    set(props INTERFACE_LINK_LIBRARIES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND props LINK_LIBRARIES)
    endif()
    foreach(p ${props})
      get_target_property(libs ${t} ${p})
      if(libs)
        list(APPEND queue ${libs})
      endif()
    endforeach()
  endwhile()
endfunction()

# qv_test_build_options(<exe> <owner variable> <qt>): the first test of a
# module builds the shared header, the others reuse it.
function(qv_test_build_options exe owner_var qt)
  target_compile_options(${exe} PRIVATE -g1)
  if(QV_TEST_PCH AND ${owner_var})
    target_precompile_headers(${exe} REUSE_FROM ${${owner_var}})
  elseif(QV_TEST_PCH)
    set(headers ${QV_TEST_PCH_HEADERS})
    if(qt)
      list(APPEND headers ${QV_TEST_PCH_QT_CORE_HEADERS})
      qv_links_to(${exe} Qt6::Widgets widgets)
      if(widgets)
        list(APPEND headers ${QV_TEST_PCH_QT_WIDGETS_HEADERS})
      endif()
    endif()
    target_precompile_headers(${exe} PRIVATE ${headers})
    set(${owner_var} ${exe} PARENT_SCOPE)
  endif()
endfunction()

function(qv_module)
  cmake_parse_arguments(M "QT;HELPER_VARIANT" "NAME;DIR" "DEPS;TEST_DEPS" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/${M_DIR})
  # Matched below the module's folder only: a checkout that lies in a folder
  # named tests/ or tools/ still builds its modules.
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/*.cpp ${dir}/*.h)
  list(FILTER srcs EXCLUDE REGEX "(^|/)tests/")
  # A module's programs (tools/) are targets of their own.
  list(FILTER srcs EXCLUDE REGEX "(^|/)tools/")
  list(TRANSFORM srcs PREPEND ${dir}/)
  set(cpp ${srcs})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  set(target qv_${M_NAME})

  if(cpp)
    add_library(${target} STATIC ${srcs})
    qv_product_warnings(${target})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${M_DEPS})
    if(M_QT)
      set_target_properties(${target} PROPERTIES AUTOMOC ON)
    endif()
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${M_DEPS})
    set(scope INTERFACE)
  endif()

  if(M_HELPER_VARIANT)
    set(hdeps)
    foreach(d ${M_DEPS})
      if(TARGET ${d}_helper)
        list(APPEND hdeps ${d}_helper)
      else()
        list(APPEND hdeps ${d})
      endif()
    endforeach()
    if(cpp)
      add_library(${target}_helper STATIC ${srcs})
      qv_product_warnings(${target}_helper)
      target_include_directories(${target}_helper PUBLIC ${CMAKE_SOURCE_DIR})
      target_compile_definitions(${target}_helper PUBLIC QV_HELPER_BUILD=1)
      target_link_libraries(${target}_helper PUBLIC ${hdeps})
    else()
      add_library(${target}_helper INTERFACE)
      target_include_directories(${target}_helper INTERFACE ${CMAKE_SOURCE_DIR})
      target_compile_definitions(${target}_helper INTERFACE QV_HELPER_BUILD=1)
      target_link_libraries(${target}_helper INTERFACE ${hdeps})
    endif()
  endif()

  file(GLOB support CONFIGURE_DEPENDS ${dir}/tests/support/*.cpp)
  # Tests may sit in subfolders of tests/ that mirror the module's own folders.
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${dir}/tests/*_test.cpp)
  if(support)
    add_library(${target}_testsupport STATIC ${support})
    target_link_libraries(${target}_testsupport PUBLIC ${target} ${M_TEST_DEPS} GTest::gtest GTest::gmock)
    if(M_QT)
      set_target_properties(${target}_testsupport PROPERTIES AUTOMOC ON)
    endif()
  endif()
  set(pch_owner)
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    set(exe ${M_NAME}_${base})
    add_executable(${exe} ${t})
    target_link_libraries(${exe} PRIVATE ${target} ${M_TEST_DEPS} GTest::gtest_main GTest::gmock)
    if(support)
      target_link_libraries(${exe} PRIVATE ${target}_testsupport)
    endif()
    if(M_QT)
      set_target_properties(${exe} PROPERTIES AUTOMOC ON)
    endif()
    qv_test_build_options(${exe} pch_owner ${M_QT})
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QV_SOURCE_DIR=${CMAKE_SOURCE_DIR}" TIMEOUT 300)
  endforeach()
endfunction()
