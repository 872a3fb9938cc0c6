# The three fixed addresses the program is built with. The program reads them from nowhere
# at run time; a release for a real site sets them on the configure line.
# The defaults point at the bundled demo site, served on loopback by tests/support's site server.
set(TAVREL_SITE_BASE "http://127.0.0.1:18480" CACHE STRING
    "Scheme and host of the site (optional port), no path, no trailing /")
set(TAVREL_SECOND_SITE_BASE "http://127.0.0.2:18480" CACHE STRING
    "Scheme and second host of the site (optional port), no path, no trailing /")
set(TAVREL_FORUM_PAGE_URL "http://127.0.0.3:18480/" CACHE STRING
    "Scheme and host of the forum (optional port) followed by the root path /")

include("${CMAKE_CURRENT_LIST_DIR}/CheckFixedAddress.cmake")

tavrel_check_address(TAVREL_SITE_BASE "" "http[s]://host[:port] (no path, no trailing /)")
tavrel_check_address(TAVREL_SECOND_SITE_BASE "" "http[s]://host[:port] (no path, no trailing /)")
tavrel_check_address(TAVREL_FORUM_PAGE_URL "/" "http[s]://host[:port]/ (the root path only)" "/")

set(TAVREL_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_SOURCE_DIR}/src/remote/fixed_addresses.h.in"
               "${TAVREL_GENERATED_DIR}/tavrel/fixed_addresses.h" @ONLY)
