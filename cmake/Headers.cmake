# How a target's include path is set.
#
# Every header is included by its path from the project's root
# ("shell/url/url.h"), but the root itself is on no target's include path:
# a target that could see the root could include any layer, higher ones
# among them. Instead each target gets an include root of its own in the
# build tree that holds one symbolic link, the target's folder under its path
# from the root, pointing back at the sources:
#
#   <build>/include/shell_url/shell/url -> <source>/shell/url
#
# The include root is a usage requirement like any other, so a target sees
# its own headers and those of the targets it links (PUBLIC links pass them
# on, PRIVATE ones do not), and a header of a layer it does not link is not
# found at compile time. The headers stay where they are, beside their
# sources.

# Gives <target> the headers of <folder> (a path from the project's root).
#   quillory_target_headers(<target> <PUBLIC|PRIVATE|INTERFACE> <folder>)
# Libraries pass PUBLIC so that what links them sees their headers;
# executables and the settings libraries pass PRIVATE.
function(quillory_target_headers target scope folder)
  set(root "${PROJECT_BINARY_DIR}/include/${target}")
  set(link "${root}/${folder}")
  if(NOT IS_SYMLINK "${link}")
    get_filename_component(parent "${link}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${link}" SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} "${root}")
endfunction()
