# korvel_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [SANITIZE] [LABELS <labels...>])
#
# Builds a GoogleTest executable and registers its tests with CTest. The
# program runs in its build folder (tests/common/TestMain.cpp), wherever it is
# started from, so that what tests write by relative names stays there.
# With SANITIZE the executable also joins the `sanitize_tests` target, and its
# tests carry the label "sanitize": scripts/test builds that target in the
# AddressSanitizer + UndefinedBehaviorSanitizer tree and runs those tests there.
if(NOT TARGET sanitize_tests)
  add_custom_target(sanitize_tests)
endif()

function(korvel_add_gtest name)
  cmake_parse_arguments(T "SANITIZE" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/common/TestMain.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE KORVEL_TEST_WORKDIR="${CMAKE_CURRENT_BINARY_DIR}")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
  # Every test source includes GoogleTest; parse it once per test program.
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h>)
  set(labels ${T_LABELS})
  if(T_SANITIZE)
    list(APPEND labels sanitize)
    add_dependencies(sanitize_tests ${name})
  endif()
  # Parameterised tests carry the names their generators give them; the
  # values themselves stay out of the CTest names (NO_PRETTY_VALUES), where
  # CMake would otherwise append them as text, bytes of a struct included.
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES LABELS "${labels}")
endfunction()

# korvel_add_java_test(<name> SOURCES <test .java files...> MAIN <class> [ARGS <args...>]
#                      [DEPENDS <targets...>] [DECIMAL_COMMA])
#
# Builds a jar of Java test drivers against the front-end jar (java/) and runs
# MAIN in a real JVM with -Xcheck:jni. ARGS may hold generator expressions such
# as $<TARGET_FILE:odeopt> to hand the driver the library to System.load.
# A driver prints "N passed, M failed" last and exits non-zero on any failure.
# With DECIMAL_COMMA the same driver runs a second time as <name>_decimal_comma
# in a JVM whose locale writes decimal commas (de_DE, built by tests/expression):
# a user's locale must change no text and no number. Where the locale cannot be
# built that run is a repeat.
function(korvel_add_java_test name)
  cmake_parse_arguments(T "DECIMAL_COMMA" "MAIN" "SOURCES;ARGS;DEPENDS" ${ARGN})
  add_jar(${name} SOURCES ${T_SOURCES} INCLUDE_JARS korvel_java OUTPUT_NAME ${name})
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  get_target_property(test_jar ${name} JAR_FILE)
  get_target_property(front_jar korvel_java JAR_FILE)
  add_test(NAME ${name}
    COMMAND ${Java_JAVA_EXECUTABLE} -Xcheck:jni -cp ${test_jar}:${front_jar} ${T_MAIN} ${T_ARGS}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES LABELS java FAIL_REGULAR_EXPRESSION "[1-9][0-9]* failed")
  if(T_DECIMAL_COMMA)
    # Its own working folder, so that files a driver writes there do not race the first run's.
    set(comma_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_decimal_comma)
    file(MAKE_DIRECTORY ${comma_dir})
    add_test(NAME ${name}_decimal_comma
      COMMAND ${Java_JAVA_EXECUTABLE} -Xcheck:jni -cp ${test_jar}:${front_jar} ${T_MAIN} ${T_ARGS}
      WORKING_DIRECTORY ${comma_dir})
    set_tests_properties(${name}_decimal_comma PROPERTIES
      LABELS java
      FAIL_REGULAR_EXPRESSION "[1-9][0-9]* failed"
      ENVIRONMENT "LOCPATH=${CMAKE_BINARY_DIR}/tests/expression/locale;LC_ALL=de_DE.UTF-8")
    add_dependencies(${name} expression_test_locale)
  endif()
endfunction()
