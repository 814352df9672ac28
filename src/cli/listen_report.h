#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "plan/time_of_day.h"
#include "wire/bootp_message.h"

namespace tarnwick::cli {

// What `listen` prints of one request. The texts are shown texts: control
// characters and bytes that are no UTF-8 escaped (net::DisplayText).
struct HeardRequest {
  plan::TimeOfDay time;
  wire::MacAddress mac{};
  std::optional<std::string> maker;        // none: no registry entry for its prefix
  std::string kind;                        // "BOOTP" or "DHCP"
  std::optional<std::string> hostName;     // none: the request names no host
  std::optional<std::string> vendorClass;  // none: the request has no vendor class
  std::int32_t requestCount = 0;
};

// `listen`'s lines: time, MAC, maker, kind, host name, vendor class and
// request count, in columns; "-" stands for what a request does not say.
// Lines go out as requests arrive, so a column is as wide as its widest
// value so far (and at least a usual one's width): a longer value moves the
// columns after it from its line on.
class ListenColumns {
 public:
  std::string Line(const HeardRequest& request);

 private:
  std::size_t makerWidth_ = 24;
  std::size_t hostNameWidth_ = 12;
  std::size_t vendorClassWidth_ = 12;
};

// The same as one JSON object on one line, for scripts:
// {"time":"09:41:07","mac":"00:30:de:0a:00:07","maker":"WAGO Kontakttechnik GmbH",
//  "kind":"DHCP","host_name":"press-7","vendor_class":"acme-plc","request_count":1}
// with null for what the request does not say.
std::string ListenJson(const HeardRequest& request);

// A JSON string of a shown text: quotes and backslashes escaped (a shown
// text holds no control character; one that did would be escaped too).
std::string JsonString(const std::string& text);

}  // namespace tarnwick::cli
