# tarnwick_skipped_status: the exit status of a script that skips (no root, a
# peer program missing), TW_SKIPPED of scripts/lib.sh; a ctest entry that runs
# a script gives it as SKIP_RETURN_CODE, so ctest counts the test as skipped.
file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/lib.sh tarnwick_skipped_status REGEX "^TW_SKIPPED=[0-9]+$")
string(REPLACE "TW_SKIPPED=" "" tarnwick_skipped_status "${tarnwick_skipped_status}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/lib.sh)
