#pragma once

// An EtherNet/IP device for the fake host services, written from the byte
// layouts alone (it shares no code with the client): it answers
// RegisterSession, Get/Set_Attribute_Single of the configuration control and
// ListIdentity, and can be told to refuse or misbehave.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "support/fake_host_services.h"

namespace tarnwick::testing {

class FakeEnipDevice {
 public:
  using Bytes = std::vector<std::uint8_t>;

  std::uint32_t control = 2;               // the configuration control it holds
  std::uint32_t sessionHandle = 0x0a0b0c0d;
  std::uint32_t registerStatus = 0;        // encapsulation status of RegisterSession's reply
  std::uint8_t getStatus = 0;              // general status of Get replies
  std::uint8_t setStatus = 0;              // general status of Set replies
  bool setTakesEffect = true;              // false: answers success, keeps its value
  bool answersIdentity = true;             // answers ListIdentity on UDP
  // Last word on each reply before it goes out (to break it).
  std::function<void(Bytes&)> mangle;

  int registers = 0;
  int unregisters = 0;
  int gets = 0;
  std::vector<std::uint32_t> sets;  // each value written

  // Makes the device answer at `address` on the fake host.
  void Attach(FakeHostServices& host, net::Ipv4Address address);

  // The reply to one TCP request (empty for UnRegisterSession or nonsense).
  Bytes Answer(std::span<const std::uint8_t> request);
  std::optional<Bytes> AnswerDatagram(std::span<const std::uint8_t> datagram);
};

}  // namespace tarnwick::testing
