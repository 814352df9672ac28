/*
 * Tests the address rules of the plan module. MaskPrefixLength accepts only contiguous masks, and
 * FindWrongInput and FindUnusualInput split typed values into refused and merely odd.
 * CheckDeviceAddresses and CheckHostAddress return an AddressFault. That verdict must match the
 * reason ReadPlan gives for a written plan row and the sentence RelationBook::Add returns. Each
 * parameterised case runs one address set through all of these paths.
 */
#include "plan/address_check.h"

#include <gtest/gtest.h>

#include "support/memory_host_files.h"
#include "plan/plan.h"
#include "plan/relation_book.h"

namespace tarnwick::plan {
namespace {

using net::Ipv4Address;

TEST(AddressCheck, ContiguousMasks) {
  const std::vector<std::pair<net::Ipv4Address, bool>> cases{
      {net::Ipv4Address(255, 255, 255, 0), true},   {net::Ipv4Address(255, 255, 255, 255), true},
      {net::Ipv4Address(0, 0, 0, 0), true},         {net::Ipv4Address(255, 128, 0, 0), true},
      {net::Ipv4Address(255, 255, 0, 255), false},  {net::Ipv4Address(0, 255, 255, 255), false},
      {net::Ipv4Address(255, 255, 255, 253), false}};
  for (const auto& [mask, contiguous] : cases) {
    EXPECT_EQ(MaskPrefixLength(mask).has_value(), contiguous) << net::Ipv4Text(mask);
  }
}

TEST(AddressCheck, OrdinaryInputPasses) {
  // The fields are the device's address, mask and gateway, then the adapter's address and mask.
  const AddressInput input{net::Ipv4Address(192, 168, 0, 20), net::Ipv4Address(255, 255, 255, 0), net::Ipv4Address(192, 168, 0, 1),
                           net::Ipv4Address(192, 168, 0, 5), net::Ipv4Address(255, 255, 255, 0)};
  EXPECT_EQ(FindWrongInput(input), std::nullopt);
  EXPECT_EQ(FindUnusualInput(input), std::nullopt);
}

TEST(AddressCheck, OutsideTheAdaptersSubnetIsOnlyUnusualAndNeedsAKnownMask) {
  AddressInput input{net::Ipv4Address(10, 0, 0, 20), net::Ipv4Address(255, 0, 0, 0), net::Ipv4Address(), net::Ipv4Address(192, 168, 0, 5),
                     net::Ipv4Address(255, 255, 255, 0)};
  EXPECT_EQ(FindWrongInput(input), std::nullopt);
  EXPECT_NE(FindUnusualInput(input), std::nullopt);
  input.adapterMask.reset();
  EXPECT_EQ(FindUnusualInput(input), std::nullopt) << "without the adapter's mask nothing is known";
}

// One rule, three wordings: Write (a typed input), a plan row and a relation
// entry give every case the same verdict. Write and plan were apart on
// class E, 0.x.x.x, the /32 and /0 masks and the gateway's own checks.
struct VerdictCase {
  const char* name;
  net::Ipv4Address ip;
  net::Ipv4Address mask;
  std::optional<net::Ipv4Address> gateway;
  AddressFault fault;
  const char* writeText;  // "" when it passes
  const char* planText;
};

class SameVerdictTest : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(SameVerdictTest, InWritePlanAndRelationList) {
  const VerdictCase& c = GetParam();
  EXPECT_EQ(CheckDeviceAddresses({c.ip, c.mask, c.gateway}), c.fault);

  // For the typed path, a missing gateway is passed as a default-constructed address, and the
  // adapter's mask is left unknown.
  const AddressInput typed{c.ip, c.mask, c.gateway.value_or(net::Ipv4Address()), net::Ipv4Address(192, 168, 77, 1),
                           std::nullopt};
  EXPECT_EQ(FindWrongInput(typed).value_or(""), c.writeText);

  const PlanEntry entry{{0x02, 0, 0, 0, 0, 1}, c.ip, c.mask, c.gateway, "device"};
  const PlanEntry one[] = {entry};
  // The entry is written as a one-row plan and read back, so the verdict comes from ReadPlan's
  // checks on the written text. A pass shows as an empty reason.
  const PlanReadResult read = ReadPlan(WritePlan(one));
  EXPECT_EQ(read.ok() ? std::string() : read.error->reason, c.planText);

  testing::MemoryHostFiles memory;
  // The relation list lives in in-memory files. Add must word a fault with the typed path's
  // sentence and keep the entry only when the set passes.
  RelationBook book("/relations.csv", memory.Files());
  ASSERT_EQ(book.Load(), std::nullopt);
  EXPECT_EQ(book.Add(entry).value_or(""), c.writeText) << "the relation list words it as Write";
  EXPECT_EQ(book.entries().size(), c.fault == AddressFault::kNone ? 1u : 0u);
}

const net::Ipv4Address k24(255, 255, 255, 0);

INSTANTIATE_TEST_SUITE_P(
    Cases, SameVerdictTest,
    ::testing::Values(
        VerdictCase{"Ordinary", {192, 168, 77, 50}, k24, net::Ipv4Address(192, 168, 77, 1), AddressFault::kNone, "", ""},
        VerdictCase{"ClassE", {240, 0, 0, 1}, {255, 0, 0, 0}, std::nullopt, AddressFault::kReserved,
                    "The IP address 240.0.0.1 is a reserved address (240.0.0.0/4) and cannot be given to a device.",
                    "ip 240.0.0.1 is not a unicast host address"},
        VerdictCase{"ThisNetworkBlock", {0, 1, 2, 3}, {255, 0, 0, 0}, std::nullopt, AddressFault::kThisNetwork,
                    "The IP address 0.1.2.3 cannot be given to a device.", "ip 0.1.2.3 is not a unicast host address"},
        VerdictCase{"HostMask", {192, 168, 77, 50}, {255, 255, 255, 255}, std::nullopt,
                    AddressFault::kMaskLeavesNoSubnet,
                    "The subnet mask 255.255.255.255 leaves the device no subnet to share with this computer: use /1 "
                    "to /31.",
                    "mask 255.255.255.255 leaves no subnet (use /1 to /31)"},
        VerdictCase{"EmptyMask", {192, 168, 77, 50}, {0, 0, 0, 0}, std::nullopt, AddressFault::kMaskLeavesNoSubnet,
                    "The subnet mask 0.0.0.0 leaves the device no subnet to share with this computer: use /1 to /31.",
                    "mask 0.0.0.0 leaves no subnet (use /1 to /31)"},
        VerdictCase{"PointToPoint", {192, 168, 77, 50}, {255, 255, 255, 254}, std::nullopt, AddressFault::kNone, "",
                    ""},
        VerdictCase{"MaskWithAGap", {192, 168, 77, 50}, {255, 255, 0, 255}, std::nullopt,
                    AddressFault::kMaskNotContiguous,
                    "The subnet mask 255.255.0.255 is not valid: its ones must come first, without gaps.",
                    "mask 255.255.0.255 is not contiguous"},
        VerdictCase{"GatewayIsTheDevice", {192, 168, 77, 50}, k24, net::Ipv4Address(192, 168, 77, 50),
                    AddressFault::kGatewayIsDevice, "The gateway 192.168.77.50 is the device's own address.",
                    "gateway 192.168.77.50 is the device's own address"},
        VerdictCase{"GatewayIsBroadcast", {192, 168, 77, 50}, k24, net::Ipv4Address(192, 168, 77, 255),
                    AddressFault::kGatewayBroadcastAddress,
                    "The gateway 192.168.77.255 is the broadcast address of the device's subnet.",
                    "gateway 192.168.77.255 is the broadcast address of 192.168.77.0/24"},
        VerdictCase{"Multicast", {224, 0, 0, 5}, k24, std::nullopt, AddressFault::kMulticast,
                    "The IP address 224.0.0.5 is a multicast address and cannot be given to a device.",
                    "ip 224.0.0.5 is not a unicast host address"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same rule for a DNS server a device is handed: the plan and the
// relation list (and the Write options, which use its sentences) agree.
struct DnsVerdictCase {
  const char* name;
  net::Ipv4Address server;
  AddressFault fault;
  const char* relationText;  // "" when it passes
  const char* planText;
};

class DnsServerVerdictTest : public ::testing::TestWithParam<DnsVerdictCase> {};

TEST_P(DnsServerVerdictTest, InPlanAndRelationList) {
  const DnsVerdictCase& c = GetParam();
  // Whatever fails CheckHostAddress must fail CheckDeviceAddresses with the same fault, here with
  // a /24 mask and no gateway.
  EXPECT_EQ(CheckHostAddress(c.server), c.fault);
  // The device's own address meets the same first five checks.
  if (c.fault != AddressFault::kNone) {
    EXPECT_EQ(CheckDeviceAddresses({c.server, net::Ipv4Address(255, 255, 255, 0), std::nullopt}), c.fault);
  }

  PlanEntry entry{{0x02, 0, 0, 0, 0, 1}, {192, 168, 77, 50}, net::Ipv4Address(255, 255, 255, 0), std::nullopt, "device"};
  // The server under test is the second DNS entry after an ordinary one, so a fault in a later
  // entry must still be found.
  entry.dns = {net::Ipv4Address(192, 168, 77, 2), c.server};
  const PlanEntry one[] = {entry};
  const PlanReadResult read = ReadPlan(WritePlan(one));
  EXPECT_EQ(read.ok() ? std::string() : read.error->reason, c.planText);

  testing::MemoryHostFiles memory;
  RelationBook book("/relations.csv", memory.Files());
  ASSERT_EQ(book.Load(), std::nullopt);
  EXPECT_EQ(book.Add(entry).value_or(""), c.relationText);
  EXPECT_EQ(book.entries().size(), c.fault == AddressFault::kNone ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DnsServerVerdictTest,
    ::testing::Values(
        DnsVerdictCase{"Ordinary", {10, 0, 0, 53}, AddressFault::kNone, "", ""},
        DnsVerdictCase{"Zero", {0, 0, 0, 0}, AddressFault::kThisNetwork,
                       "The DNS server 0.0.0.0 is no address a device can ask.",
                       "dns 0.0.0.0 is not a unicast host address"},
        DnsVerdictCase{"Broadcast", {255, 255, 255, 255}, AddressFault::kLimitedBroadcast,
                       "The DNS server 255.255.255.255 is no address a device can ask.",
                       "dns 255.255.255.255 is not a unicast host address"},
        DnsVerdictCase{"Loopback", {127, 0, 0, 53}, AddressFault::kLoopback,
                       "The DNS server 127.0.0.53 is a loopback address: a device would ask itself.",
                       "dns 127.0.0.53 is not a unicast host address"},
        DnsVerdictCase{"Multicast", {224, 0, 0, 251}, AddressFault::kMulticast,
                       "The DNS server 224.0.0.251 is a multicast address: a device can't ask it.",
                       "dns 224.0.0.251 is not a unicast host address"},
        DnsVerdictCase{"Reserved", {250, 1, 2, 3}, AddressFault::kReserved,
                       "The DNS server 250.1.2.3 is a reserved address (240.0.0.0/4): a device can't ask it.",
                       "dns 250.1.2.3 is not a unicast host address"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::plan
