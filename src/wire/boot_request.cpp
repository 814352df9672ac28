/*
 * Makes BootRequest values: Parse reads the header and options from a fresh datagram, and Kept
 * reassembles earlier reads. Both keep only a span of the bytes.
 */
#include "wire/boot_request.h"

namespace tarnwick::wire {

std::optional<BootRequest> BootRequest::Parse(std::span<const std::uint8_t> datagram, const net::Arrival& arrival) {
  // A datagram of exactly 236 bytes passes but reads as having no options, since the cookie would
  // lie past its end.
  if (datagram.size() < BootpMessage::kVend || datagram[BootpMessage::kOp] != kBootRequest) return std::nullopt;
  BootRequest request;
  request.bytes_ = datagram;
  request.header_ = BootpMessage::FromDatagram(datagram);
  request.options_ = ReadDhcpOptions(datagram);
  request.arrival_ = arrival;
  return request;
}

BootRequest BootRequest::Kept(std::span<const std::uint8_t> bytes, const BootpMessage& header,
                              const DhcpOptions& options, const net::Arrival& arrival) {
  BootRequest request;
  request.bytes_ = bytes;
  request.header_ = header;
  request.options_ = options;
  request.arrival_ = arrival;
  return request;
}

}  // namespace tarnwick::wire
