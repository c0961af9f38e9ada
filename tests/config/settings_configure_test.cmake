# Configures throwaway projects with one setting changed and checks that a
# malformed value stops the configure step with a message that names the
# setting, while well-formed values pass and derive the right addresses.
#
#   cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch> -P settings_configure_test.cmake

if(NOT SOURCE_DIR OR NOT WORK_DIR)
  message(FATAL_ERROR "SOURCE_DIR and WORK_DIR are required")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/probe")
# The program's own settings module in a project without compilers, so that
# each case configures in a fraction of a second. It prints what it derived.
file(WRITE "${WORK_DIR}/probe/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.25)
project(settings_probe NONE)
set(PROJECT_SOURCE_DIR \"${SOURCE_DIR}\")
list(APPEND CMAKE_MODULE_PATH \"${SOURCE_DIR}/cmake\")
include(Settings)
message(STATUS \"derived: host=\${QUILLORY_SITE_HOST} app=\${QUILLORY_APP_URL} manifest=\${QUILLORY_UPDATE_MANIFEST_URL}\")
")

set(failures 0)
set(case_number 0)

# run_case(<expect: PASS|FAIL> <text the output must hold> <-Dsetting=value>)
function(run_case expect needle definition)
  math(EXPR n "${case_number} + 1")
  set(case_number ${n} PARENT_SCOPE)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${WORK_DIR}/probe" -B "${WORK_DIR}/case${n}" "${definition}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  set(output "${out}${err}")
  set(ok TRUE)
  if(expect STREQUAL "PASS" AND NOT result EQUAL 0)
    set(ok FALSE)
  elseif(expect STREQUAL "FAIL" AND result EQUAL 0)
    set(ok FALSE)
  endif()
  string(FIND "${output}" "${needle}" at)
  if(at EQUAL -1)
    set(ok FALSE)
  endif()
  if(NOT ok)
    message(SEND_ERROR "case ${definition}: expected ${expect} with \"${needle}\"; exit ${result}:\n${output}")
    math(EXPR f "${failures} + 1")
    set(failures ${f} PARENT_SCOPE)
  endif()
endfunction()

set(good_key "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNDZBRjE3ODFDQTI3RkVFMApSV1RnL2lmS2dSZXZSbURxRk1FZXpKZU5rTWY5bC9zcXlyVGxFem5HVTJRcGZwR1NkZWVGei9JaQo=")
string(REPLACE "d" "!" not_base64_key "${good_key}")
string(REPEAT "A" 152 one_line_key)
# The release key with its key line's algorithm bytes changed from "Ed".
set(wrong_algorithm_key "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNDZBRjE3ODFDQTI3RkVFMApXSFRnL2lmS2dSZXZSbURxRk1FZXpKZU5rTWY5bC9zcXlyVGxFem5HVTJRcGZwR1NkZWVGei9JaQo=")

foreach(origin "http://quillory.app" "https://quillory.app/" "https://quillory.app/app"
               "https://quillory.app?x=1" "https://quillory.app#top" "https://" "https://:8443"
               "https://quillory.app:99999" "https://quillory.app:0" "https://.quillory.app"
               "https://user@quillory.app" "ftp://quillory.app" " https://quillory.app")
  run_case(FAIL "QUILLORY_SITE_ORIGIN" "-DQUILLORY_SITE_ORIGIN=${origin}")
endforeach()

foreach(identifier "quillory" "app..quillory" ".app.quillory" "app.quillory." "app.quillory/desktop"
                   "1app.quillory" "app quillory.desktop" "")
  run_case(FAIL "QUILLORY_BUNDLE_IDENTIFIER" "-DQUILLORY_BUNDLE_IDENTIFIER=${identifier}")
endforeach()

foreach(key "abc" "${not_base64_key}" "${one_line_key}" "${wrong_algorithm_key}" "${good_key}=")
  run_case(FAIL "QUILLORY_UPDATE_PUBLIC_KEY" "-DQUILLORY_UPDATE_PUBLIC_KEY=${key}")
endforeach()

run_case(PASS
  "derived: host=localhost app=https://localhost:8443/app manifest=https://localhost:8443/updates/desktop.json"
  "-DQUILLORY_SITE_ORIGIN=https://localhost:8443")
run_case(PASS "derived: host=quillory.app app=https://quillory.app/app" "-DQUILLORY_SITE_ORIGIN=https://quillory.app")
run_case(PASS "derived: host=example.org" "-DQUILLORY_SITE_ORIGIN=https://Example.ORG")
run_case(PASS "derived:" "-DQUILLORY_BUNDLE_IDENTIFIER=org.example.writer-app")
run_case(PASS "derived:" "-DQUILLORY_UPDATE_PUBLIC_KEY=${good_key}")

# And the program's own tree stops at the same check before anything else.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/tree" -DQUILLORY_SITE_ORIGIN=http://quillory.app
  RESULT_VARIABLE result
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
string(FIND "${out}${err}" "QUILLORY_SITE_ORIGIN must be" at)
if(result EQUAL 0 OR at EQUAL -1)
  message(SEND_ERROR "the tree configured with a plain-http origin: exit ${result}\n${out}${err}")
  math(EXPR failures "${failures} + 1")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
