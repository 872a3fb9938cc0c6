# Runs the configure-time address check on one value: cmake -DVALUE=... -DSUFFIX=... -P this file.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/CheckFixedAddress.cmake")
set(TAVREL_ADDRESS_UNDER_TEST "${VALUE}")
tavrel_check_address(TAVREL_ADDRESS_UNDER_TEST "${SUFFIX}" "the form under test")
