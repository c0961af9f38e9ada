# The settings that are compiled into the program. Each is checked here so
# that a malformed value stops the configure step with a clear message rather
# than producing a program that fails at run time.
#
# The values live in a small library of their own (quillory_settings), so
# that tests can link the same program against other values (a test site on
# loopback, a test update key) without building everything twice.

set(QUILLORY_SITE_ORIGIN "https://quillory.app" CACHE STRING
    "Origin of the hosted site: https, a host, an optional port, no path")
set(QUILLORY_BUNDLE_IDENTIFIER "app.quillory.desktop" CACHE STRING
    "Reverse-DNS identifier of the program")
set(QUILLORY_UPDATE_PUBLIC_KEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNDZBRjE3ODFDQTI3RkVFMApSV1RnL2lmS2dSZXZSbURxRk1FZXpKZU5rTWY5bC9zcXlyVGxFem5HVTJRcGZwR1NkZWVGei9JaQo="
    CACHE STRING "Public key that update packages are verified against (base64 of the minisign public-key file)")

find_program(QUILLORY_PYTHON3 python3 REQUIRED)

# Checks one set of settings and derives the values that follow from them.
# Sets <prefix>_SITE_HOST, <prefix>_APP_URL and <prefix>_UPDATE_MANIFEST_URL
# in the caller's scope.
function(quillory_check_settings prefix origin identifier key)
  # The origin: "https://" host [":" port], nothing after it.
  if(NOT origin MATCHES "^https://([A-Za-z0-9.-]+)(:([0-9]+))?$")
    message(FATAL_ERROR
      "QUILLORY_SITE_ORIGIN must be https://host or https://host:port with no path, "
      "query or trailing \"/\"; got \"${origin}\"")
  endif()
  set(host "${CMAKE_MATCH_1}")
  set(port "${CMAKE_MATCH_3}")
  string(TOLOWER "${host}" host)
  if(host MATCHES "^[.-]|[.-]$|\\.\\.")
    message(FATAL_ERROR "QUILLORY_SITE_ORIGIN has a malformed host: \"${host}\"")
  endif()
  if(NOT port STREQUAL "" AND (port GREATER 65535 OR port EQUAL 0))
    message(FATAL_ERROR "QUILLORY_SITE_ORIGIN has a port out of range: ${port}")
  endif()

  if(NOT identifier MATCHES "^[A-Za-z][A-Za-z0-9-]*(\\.[A-Za-z][A-Za-z0-9-]*)+$")
    message(FATAL_ERROR
      "QUILLORY_BUNDLE_IDENTIFIER must be a reverse-DNS name such as app.quillory.desktop; "
      "got \"${identifier}\"")
  endif()

  # The key: base64 of "untrusted comment: ...\n" followed by the base64 key
  # line, which itself decodes to "Ed" + 8-byte key id + 32-byte key.
  execute_process(
    COMMAND "${QUILLORY_PYTHON3}" "${PROJECT_SOURCE_DIR}/cmake/check_public_key.py" "${key}"
    RESULT_VARIABLE key_check
    ERROR_VARIABLE key_error)
  if(NOT key_check EQUAL 0)
    message(FATAL_ERROR "QUILLORY_UPDATE_PUBLIC_KEY is not a minisign public key: ${key_error}")
  endif()

  set(${prefix}_SITE_HOST "${host}" PARENT_SCOPE)
  set(${prefix}_APP_URL "${origin}/app" PARENT_SCOPE)
  set(${prefix}_UPDATE_MANIFEST_URL "${origin}/updates/desktop.json" PARENT_SCOPE)
endfunction()

# Makes a static library <target> that defines the settings.
#   quillory_add_settings(<target> ORIGIN <origin> IDENTIFIER <id> KEY <key>
#                         [TEST_CA_FILE <pem>])
# TEST_CA_FILE is for test builds only: certificates that the program trusts
# besides the system's. Release builds leave it empty.
function(quillory_add_settings target)
  cmake_parse_arguments(ARG "" "ORIGIN;IDENTIFIER;KEY;TEST_CA_FILE" "" ${ARGN})
  quillory_check_settings(S "${ARG_ORIGIN}" "${ARG_IDENTIFIER}" "${ARG_KEY}")
  set(SITE_ORIGIN "${ARG_ORIGIN}")
  set(SITE_HOST "${S_SITE_HOST}")
  set(APP_URL "${S_APP_URL}")
  set(UPDATE_MANIFEST_URL "${S_UPDATE_MANIFEST_URL}")
  set(BUNDLE_IDENTIFIER "${ARG_IDENTIFIER}")
  set(UPDATE_PUBLIC_KEY "${ARG_KEY}")
  set(TEST_CA_FILE "${ARG_TEST_CA_FILE}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}/settings.cpp")
  configure_file("${PROJECT_SOURCE_DIR}/config/settings.cpp.in" "${out}" @ONLY)
  # An object library: its definitions go straight into whatever links it,
  # whatever the order of the static libraries on the link line.
  add_library(${target} OBJECT "${out}")
  quillory_target_headers(${target} PRIVATE config)
endfunction()

quillory_check_settings(QUILLORY "${QUILLORY_SITE_ORIGIN}" "${QUILLORY_BUNDLE_IDENTIFIER}"
                        "${QUILLORY_UPDATE_PUBLIC_KEY}")

# Base64 of a minisign public-key file, as QUILLORY_UPDATE_PUBLIC_KEY is
# given: for test builds, whose key lives in tests/support/keys.
function(quillory_public_key_base64 out file)
  execute_process(COMMAND "${QUILLORY_PYTHON3}" -c
                          "import base64,sys; print(base64.b64encode(open(sys.argv[1],'rb').read()).decode())"
                          "${file}"
                  OUTPUT_VARIABLE encoded OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${encoded}" PARENT_SCOPE)
endfunction()
