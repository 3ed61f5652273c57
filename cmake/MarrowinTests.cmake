# Test registration shared by every suite. A test source names its ctest labels in a comment line
#   // labels: unit concurrency        (C++)      or      # labels: e2e slow      (Python)
# so adding a suite means adding a file, and its labels travel with it.
include(GoogleTest)

function(marrowin_labels_of source out)
  file(STRINGS ${source} lines REGEX "^(//|#) labels:")
  set(labels "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^(//|#) labels:[ ]*" "" rest "${line}")
    string(REPLACE " " ";" rest "${rest}")
    list(APPEND labels ${rest})
  endforeach()
  set(${out} ${labels} PARENT_SCOPE)
endfunction()

# One GoogleTest program per source file.
function(marrowin_add_gtest source)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock ${ARG_LIBS})
  marrowin_labels_of(${source} labels)
  if(NOT labels)
    set(labels unit)
  endif()
  # Escaped so that a list of labels survives the generated test file.
  string(REPLACE ";" "\\\\\\\\\\\\\\\\;" labels "${labels}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${labels}" TIMEOUT 600)
endfunction()

# One ctest test per Python unittest file; the suites find the libraries through MARROWIN_BIN.
function(marrowin_add_python_test source)
  get_filename_component(name ${source} NAME_WE)
  marrowin_labels_of(${source} labels)
  if(NOT labels)
    set(labels e2e)
  endif()
  get_filename_component(dir ${source} DIRECTORY)
  # The interpreter itself, not a wrapper script (pyenv's shim is a shell script, and a shell with
  # a sanitizer runtime preloaded crashes before it starts python).
  if(NOT MARROWIN_PYTHON)
    execute_process(COMMAND python3 -c "import sys; print(sys.executable)"
                    OUTPUT_VARIABLE python OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(MARROWIN_PYTHON ${python} CACHE FILEPATH "Python interpreter for the end-to-end suites")
  endif()
  add_test(NAME py_${name} COMMAND ${MARROWIN_PYTHON} -m unittest -v ${name} WORKING_DIRECTORY ${dir})
  set(env "MARROWIN_BIN=${CMAKE_BINARY_DIR}/bin" "MARROWIN_SOURCE=${CMAKE_SOURCE_DIR}"
          "MARROWIN_SANITIZE=${MARROWIN_SANITIZE}" "PYTHONDONTWRITEBYTECODE=1")
  # An uninstrumented python3 can only load a sanitized library with the runtime preloaded.
  if(MARROWIN_SANITIZE STREQUAL "asan")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND env "LD_PRELOAD=${runtime}" "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
  elseif(MARROWIN_SANITIZE STREQUAL "tsan")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libtsan.so
                    OUTPUT_VARIABLE runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    # The interpreter, not us, decides when the library's threads are joined at exit.
    list(APPEND env "LD_PRELOAD=${runtime}" "TSAN_OPTIONS=halt_on_error=1:report_thread_leaks=0")
  endif()
  set_tests_properties(py_${name} PROPERTIES LABELS "${labels}" TIMEOUT 900 ENVIRONMENT "${env}")
  # "# resources: port25" serialises suites that need the same fixed port ("cpu-heavy": suites
  # whose load would starve the others if two ran at once).
  file(STRINGS ${source} resources REGEX "^# resources:")
  if(resources)
    string(REGEX REPLACE "^# resources:[ ]*" "" resources "${resources}")
    string(REPLACE " " ";" resources "${resources}")
    set_tests_properties(py_${name} PROPERTIES RESOURCE_LOCK "${resources}")
  endif()
endfunction()
