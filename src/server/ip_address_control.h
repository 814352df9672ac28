#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/ipv4.h"

namespace tarnwick::server {

// An IP address field of the dialog as the core sees it: four numbers of 0 to
// 255, read and set as one 32-bit value in host order with the first field in
// the most significant byte. A blank field reads as 0. Setting the value from
// the program raises no operator event.
class IpAddressControl {
 public:
  virtual ~IpAddressControl() = default;
  virtual std::uint32_t GetAddress() const = 0;
  virtual void SetAddress(std::uint32_t hostOrderValue) = 0;
};

// "%d.%d.%d.%d" of the control's four fields.
std::string GetIpText(const IpAddressControl& control);
// Shows `text` in the control; a text that is no dotted IPv4 address shows 0.0.0.0.
void SetIpText(IpAddressControl& control, std::string_view text);
// The control's address as it goes on the wire.
net::Ipv4Address GetIpValue(const IpAddressControl& control);

// A plain value that behaves like a control, for code and tests with no window.
class IpAddressValue final : public IpAddressControl {
 public:
  IpAddressValue() = default;
  explicit IpAddressValue(std::string_view text) { SetIpText(*this, text); }
  std::uint32_t GetAddress() const override { return value_; }
  void SetAddress(std::uint32_t value) override { value_ = value; }

 private:
  std::uint32_t value_ = 0;
};

}  // namespace tarnwick::server
