#include "cli/listen_report.h"

#include <cstdio>

namespace tarnwick::cli {

namespace {

// Characters, not bytes: a maker's name may be any UTF-8.
std::size_t Width(const std::string& text) {
  std::size_t width = 0;
  for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return width;
}

// The text, then blanks to `width` (growing it for a longer text), then one blank.
std::string Column(const std::optional<std::string>& value, std::size_t& width) {
  const std::string text = value && !value->empty() ? *value : "-";
  const std::size_t shown = Width(text);
  if (shown > width) width = shown;
  return text + std::string(width - shown + 1, ' ');
}

std::string JsonOrNull(const std::optional<std::string>& value) {
  return value && !value->empty() ? JsonString(*value) : "null";
}

}  // namespace

std::string ListenColumns::Line(const HeardRequest& request) {
  std::size_t kindWidth = 5;  // "BOOTP"
  return plan::TimeOfDayText(request.time) + " " + wire::FormatMac(request.mac) + " " + Column(request.maker, makerWidth_) +
         Column(request.kind, kindWidth) + Column(request.hostName, hostNameWidth_) +
         Column(request.vendorClass, vendorClassWidth_) + std::to_string(request.requestCount);
}

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) {
      // Not in a shown text; should one come, it stays valid JSON.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", unsigned{static_cast<unsigned char>(c)});
      json += escape;
      continue;
    }
    if (c == '"' || c == '\\') json += '\\';
    json += c;
  }
  return json + "\"";
}

std::string ListenJson(const HeardRequest& request) {
  return "{\"time\":\"" + plan::TimeOfDayText(request.time) + "\",\"mac\":\"" + wire::FormatMac(request.mac) +
         "\",\"maker\":" + JsonOrNull(request.maker) + ",\"kind\":" + JsonString(request.kind) +
         ",\"host_name\":" + JsonOrNull(request.hostName) + ",\"vendor_class\":" + JsonOrNull(request.vendorClass) +
         ",\"request_count\":" + std::to_string(request.requestCount) + "}";
}

}  // namespace tarnwick::cli
