#include "wire/boot_request.h"

namespace tarnwick::bootp {

std::optional<BootRequest> ParseBootRequest(std::span<const std::uint8_t> datagram, const net::Arrival& arrival) {
  if (datagram.size() < BootpMessage::kVend || datagram[BootpMessage::kOp] != kBootRequest) return std::nullopt;
  BootRequest request;
  request.bytes = datagram;
  request.header = BootpMessage::FromDatagram(datagram);
  request.kind = ClassifyRequest(datagram);
  request.options = ReadDhcpOptions(datagram);
  request.arrival = arrival;
  return request;
}

}  // namespace tarnwick::bootp
