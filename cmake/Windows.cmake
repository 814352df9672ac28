# Windows specifics of the build (mingw-w64 cross build; see
# cmake/toolchains/mingw-w64-posix.cmake and scripts/build-windows).

# Windows 7 and later: GetIpNetTable2, GetAdaptersAddresses with prefixes.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)

# tarnwick_static_runtime(target): the C++ and thread runtimes linked in, so a
# program without Qt is one .exe that runs anywhere (and under Wine) without
# mingw's DLLs beside it.
function(tarnwick_static_runtime target)
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
endfunction()
