/*
 * Converts between the configuration control DWORD and readable forms. ParseAddressMethod reads a
 * typed method name. MethodOf and WithMethod read or replace only the low four method bits.
 * DescribeControl uses MethodOf, MethodName and ControlHex, so an unknown method value still
 * yields text.
 */
#include "enip/configuration_control.h"

#include <cstdio>

namespace tarnwick::enip {

std::optional<AddressMethod> ParseAddressMethod(std::string_view word) {
  std::string lower(word);
  for (char& c : lower) {
    // Only ASCII letters are folded, by hand, so the result does not depend on the C locale:
    // "DHCP" and "Dhcp" both become "dhcp".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "static") return AddressMethod::kStatic;
  if (lower == "bootp") return AddressMethod::kBootp;
  if (lower == "dhcp") return AddressMethod::kDhcp;
  return std::nullopt;
}

std::string_view MethodName(AddressMethod method) {
  switch (method) {
    case AddressMethod::kStatic: return "static";
    case AddressMethod::kBootp: return "BOOTP";
    case AddressMethod::kDhcp: return "DHCP";
  }
  return "static";
}

std::optional<AddressMethod> MethodOf(std::uint32_t control) {
  const std::uint32_t bits = control & kMethodBits;
  // Values 0 to 2 equal the enum's own values, so the cast below is exact; 3 to 15 give none.
  if (bits > static_cast<std::uint32_t>(AddressMethod::kDhcp)) return std::nullopt;
  return static_cast<AddressMethod>(bits);
}

std::uint32_t WithMethod(std::uint32_t control, AddressMethod method) {
  return (control & ~kMethodBits) | static_cast<std::uint32_t>(method);
}

std::string ControlHex(std::uint32_t control) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(control));
  return text;
}

std::string DescribeControl(std::uint32_t control) {
  std::string text;
  if (const auto method = MethodOf(control)) {
    text = MethodName(*method);
  } else {
    text = "method " + std::to_string(control & kMethodBits) + " (unknown)";
  }
  if (control & kDnsEnableBit) text += ", DNS enable";
  if (const std::uint32_t other = control & ~(kMethodBits | kDnsEnableBit)) text += ", other bits " + ControlHex(other);
  return text;
}

}  // namespace tarnwick::enip
