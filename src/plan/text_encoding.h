#pragma once

#include <string>
#include <string_view>

namespace tarnwick::bootp {

// Well-formed UTF-8: no overlong forms, no UTF-16 surrogates, nothing past
// U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Windows-1252 text as UTF-8: what a spreadsheet's plain "CSV" save writes on
// Western Windows. The five bytes the code page leaves undefined become the C1
// controls of the same value, as web browsers read them.
std::string Windows1252ToUtf8(std::string_view text);

}  // namespace tarnwick::bootp
