// Values fixed when the program is configured. They are defined in a small
// library of their own (see cmake/Settings.cmake), so tests can link the
// program against other values.
#pragma once

namespace quillory::settings {

// The hosted site's origin, "https://" host [":" port], no trailing "/".
extern const char SITE_ORIGIN[];
// The host of SITE_ORIGIN without its port, in lower case.
extern const char SITE_HOST[];
// SITE_ORIGIN + "/app".
extern const char APP_URL[];
// SITE_ORIGIN + "/updates/desktop.json".
extern const char UPDATE_MANIFEST_URL[];
extern const char BUNDLE_IDENTIFIER[];
// Base64 of the minisign public-key file that updates are verified against.
extern const char UPDATE_PUBLIC_KEY[];
// Test builds only: a PEM file of certificates that the program trusts
// besides the system's. Empty in releases.
extern const char TEST_CA_FILE[];

}  // namespace quillory::settings
