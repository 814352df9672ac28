#include "plan/address_check.h"

#include <gtest/gtest.h>

namespace tarnwick::bootp {
namespace {

using net::Ipv4Address;

TEST(AddressCheck, ContiguousMasks) {
  const std::vector<std::pair<Ipv4Address, bool>> cases{
      {Ipv4Address(255, 255, 255, 0), true},   {Ipv4Address(255, 255, 255, 255), true},
      {Ipv4Address(0, 0, 0, 0), true},         {Ipv4Address(255, 128, 0, 0), true},
      {Ipv4Address(255, 255, 0, 255), false},  {Ipv4Address(0, 255, 255, 255), false},
      {Ipv4Address(255, 255, 255, 253), false}};
  for (const auto& [mask, contiguous] : cases) EXPECT_EQ(IsContiguousMask(mask), contiguous) << net::Ipv4Text(mask);
}

TEST(AddressCheck, OrdinaryInputPasses) {
  const AddressInput input{Ipv4Address(192, 168, 0, 20), Ipv4Address(255, 255, 255, 0), Ipv4Address(192, 168, 0, 1),
                           Ipv4Address(192, 168, 0, 5), Ipv4Address(255, 255, 255, 0)};
  EXPECT_EQ(FindWrongInput(input), std::nullopt);
  EXPECT_EQ(FindUnusualInput(input), std::nullopt);
}

TEST(AddressCheck, OutsideTheAdaptersSubnetIsOnlyUnusualAndNeedsAKnownMask) {
  AddressInput input{Ipv4Address(10, 0, 0, 20), Ipv4Address(255, 0, 0, 0), Ipv4Address(), Ipv4Address(192, 168, 0, 5),
                     Ipv4Address(255, 255, 255, 0)};
  EXPECT_EQ(FindWrongInput(input), std::nullopt);
  EXPECT_NE(FindUnusualInput(input), std::nullopt);
  input.adapterMask.reset();
  EXPECT_EQ(FindUnusualInput(input), std::nullopt) << "without the adapter's mask nothing is known";
}

}  // namespace
}  // namespace tarnwick::bootp
