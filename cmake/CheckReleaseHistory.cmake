# The project's version (project() in the top CMakeLists.txt) is the one place a version is
# written: the Windows VERSIONINFO, the installer and its Add/Remove Programs entry, and the .deb
# all take it from there. The AppStream metadata is a history of releases, so it names versions
# by hand; configuring stops when its newest release is not this version, so a version bump
# cannot ship with release notes that still describe the last one.
function(tavrel_check_release_history metainfo)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${metainfo}")
  file(READ "${metainfo}" text)
  string(REGEX MATCH "<release[^>]*version=\"([^\"]*)\"" release "${text}")
  if(NOT release)
    message(FATAL_ERROR "${metainfo} lists no <release version=\"...\">; add one for ${PROJECT_VERSION}")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "The newest release in ${metainfo} is ${CMAKE_MATCH_1}, but the project is "
                        "${PROJECT_VERSION}: add a <release version=\"${PROJECT_VERSION}\" date=\"...\"/> "
                        "at the top of <releases>")
  endif()
endfunction()
