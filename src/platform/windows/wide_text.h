#pragma once

#include <string>
#include <string_view>

namespace tarnwick::platform {

// Windows speaks UTF-16; the rest of the program speaks UTF-8. Invalid input
// becomes U+FFFD rather than an error: these texts are shown, never parsed.
std::string Utf8FromWide(std::wstring_view text);
std::wstring WideFromUtf8(std::string_view text);

}  // namespace tarnwick::platform
