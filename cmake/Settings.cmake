# The settings that are compiled into the program. Each is checked here so
# that a malformed value stops the configure step with a clear message rather
# than producing a program that fails at run time.

set(QUILLORY_SITE_ORIGIN "https://quillory.app" CACHE STRING
    "Origin of the hosted site: https, a host, an optional port, no path")
set(QUILLORY_BUNDLE_IDENTIFIER "app.quillory.desktop" CACHE STRING
    "Reverse-DNS identifier of the program")
set(QUILLORY_UPDATE_PUBLIC_KEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNDZBRjE3ODFDQTI3RkVFMApSV1RnL2lmS2dSZXZSbURxRk1FZXpKZU5rTWY5bC9zcXlyVGxFem5HVTJRcGZwR1NkZWVGei9JaQo="
    CACHE STRING "Public key that update packages are verified against (base64 of the minisign public-key file)")
set(QUILLORY_TEST_CA_FILE "" CACHE FILEPATH
    "Test builds only: a PEM file of certificates that the program also trusts. Empty for releases.")

# The origin: "https://" host [":" port], nothing after it.
if(NOT QUILLORY_SITE_ORIGIN MATCHES "^https://([A-Za-z0-9.-]+)(:([0-9]+))?$")
  message(FATAL_ERROR
    "QUILLORY_SITE_ORIGIN must be https://host or https://host:port with no path, "
    "query or trailing \"/\"; got \"${QUILLORY_SITE_ORIGIN}\"")
endif()
set(QUILLORY_SITE_HOST "${CMAKE_MATCH_1}")
string(TOLOWER "${QUILLORY_SITE_HOST}" QUILLORY_SITE_HOST)
if(QUILLORY_SITE_HOST MATCHES "^[.-]|[.-]$|\\.\\.")
  message(FATAL_ERROR "QUILLORY_SITE_ORIGIN has a malformed host: \"${QUILLORY_SITE_HOST}\"")
endif()
if(CMAKE_MATCH_3 AND (CMAKE_MATCH_3 GREATER 65535 OR CMAKE_MATCH_3 EQUAL 0))
  message(FATAL_ERROR "QUILLORY_SITE_ORIGIN has a port out of range: ${CMAKE_MATCH_3}")
endif()
set(QUILLORY_APP_URL "${QUILLORY_SITE_ORIGIN}/app")
set(QUILLORY_UPDATE_MANIFEST_URL "${QUILLORY_SITE_ORIGIN}/updates/desktop.json")

if(NOT QUILLORY_BUNDLE_IDENTIFIER MATCHES "^[A-Za-z][A-Za-z0-9-]*(\\.[A-Za-z][A-Za-z0-9-]*)+$")
  message(FATAL_ERROR
    "QUILLORY_BUNDLE_IDENTIFIER must be a reverse-DNS name such as app.quillory.desktop; "
    "got \"${QUILLORY_BUNDLE_IDENTIFIER}\"")
endif()

# The key: base64 of "untrusted comment: ...\n" followed by the base64 key
# line, which itself decodes to "Ed" + 8-byte key id + 32-byte key.
find_program(QUILLORY_PYTHON3 python3 REQUIRED)
execute_process(
  COMMAND "${QUILLORY_PYTHON3}" "${CMAKE_CURRENT_LIST_DIR}/check_public_key.py" "${QUILLORY_UPDATE_PUBLIC_KEY}"
  RESULT_VARIABLE key_check
  ERROR_VARIABLE key_error)
if(NOT key_check EQUAL 0)
  message(FATAL_ERROR "QUILLORY_UPDATE_PUBLIC_KEY is not a minisign public key: ${key_error}")
endif()

configure_file("${CMAKE_CURRENT_SOURCE_DIR}/config/settings.h.in"
               "${CMAKE_CURRENT_BINARY_DIR}/generated/config/settings.h" @ONLY)
