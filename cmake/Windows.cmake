# Windows specifics of the build (mingw-w64 cross build; see
# cmake/toolchains/mingw-w64-posix.cmake and scripts/build-windows).

# Windows 10 (1607) and later: Qt 6 needs it (GetDpiForWindow,
# SetProcessDpiAwarenessContext, WaitOnAddress), and the installer refuses
# anything older.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)

# tarnwick_static_runtime(target): the C++ and thread runtimes linked in, so a
# program without Qt is one .exe that runs anywhere (and under Wine) without
# mingw's DLLs beside it.
function(tarnwick_static_runtime target)
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
endfunction()
