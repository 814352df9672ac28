#pragma once

// ARP frames on Ethernet, as bytes: the request a probe sends and the test
// whether a received frame answers it. No socket here; the helper and the
// in-process probe share it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tarnwick::platform {

using ArpMac = std::array<std::uint8_t, 6>;
using ArpIp = std::array<std::uint8_t, 4>;

inline constexpr std::size_t kArpRequestFrameSize = 60;  // Ethernet minimum without the FCS

// Broadcast who-has `target` tell `sender`, from `mac`, padded with zeros.
std::array<std::uint8_t, kArpRequestFrameSize> BuildArpRequest(const ArpMac& mac, const ArpIp& sender,
                                                               const ArpIp& target);

// The hardware address that holds `target`, when `frame` says so: a reply to
// our request (sender IP = target, target IP and MAC = ours), or the holder's
// own announcement (sender IP = target IP = target), request or reply.
std::optional<ArpMac> MatchArpAnswer(std::span<const std::uint8_t> frame, const ArpMac& ourMac, const ArpIp& ourIp,
                                     const ArpIp& target);

}  // namespace tarnwick::platform
