# The layers of the program are build targets. Each gets an include root of
# its own that holds only its folder's headers, so code reaches another
# layer's headers only by linking that layer, and the toolkit-free layers are
# checked at build time for includes they may not use (OS, toolkit, errno).

# C++ standard library headers the toolkit-free layers may include. <cerrno> is
# left out on purpose: errors cross into these layers as error kinds.
set(TARNWICK_STANDARD_HEADERS
  algorithm any array atomic bit bitset cassert cctype charconv chrono cinttypes climits cmath compare
  concepts condition_variable cstddef cstdint cstdio cstdlib cstring ctime deque exception filesystem
  fstream functional initializer_list iomanip ios iosfwd iostream istream iterator limits list map memory
  mutex new numeric optional ostream queue random ranges ratio set source_location span sstream stdexcept
  stop_token streambuf string string_view system_error thread tuple type_traits unordered_map unordered_set utility variant
  vector)

# tarnwick_layer_include_root(TARGET FOLDER [FOLDER...]): each FOLDER is
# relative to src/, and its headers are found as "FOLDER/name.h".
function(tarnwick_layer_include_root target)
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${root})
  foreach(folder IN LISTS ARGN)
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(header IN LISTS headers)
      get_filename_component(name ${header} NAME)
      file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC)
    endforeach()
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# tarnwick_check_layer_includes(TARGET FOLDER LAYERS layer... [HEADERS extra...])
# Fails the build of TARGET when a file of FOLDER includes a project header
# outside LAYERS, or a system header that is neither standard C++ nor listed
# in HEADERS.
function(tarnwick_check_layer_includes target folder)
  cmake_parse_arguments(ARG "" "" "LAYERS;HEADERS" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.h ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.includes-checked)
  string(REPLACE ";" "," layers "${ARG_LAYERS}")
  string(REPLACE ";" "," allowed "${TARNWICK_STANDARD_HEADERS};${ARG_HEADERS}")
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} "-DLAYER=${folder}" "-DLAYERS=${layers}" "-DALLOWED=${allowed}"
            "-DFILES=$<JOIN:${files},,>" -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
    COMMENT "Checking the includes of the ${folder} layer"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
endfunction()
