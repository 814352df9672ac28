#include "net/nic_util.h"

#include <cstdio>
#include <new>

namespace tarnwick::net {

namespace {

bool IsUsable(const AdapterInfo& a) {
  return a.interfaceType == kInterfaceEthernet && a.operStatus == kOperUp && a.hardwareAddressLength != 0 &&
         a.description.find("Virtual") == std::string::npos;
}

// Unconvertible or empty text counts as 0.0.0.0, which as a mask matches everything.
Ipv4Address AddressOrZero(std::string_view text) { return ParseIpv4(text).value_or(Ipv4Address{}); }

}  // namespace

std::string AdapterDisplayName(const AdapterInfo& adapter) {
  return adapter.friendlyName + " - " + adapter.description;
}

void CNICUtil::Refresh() {
  LoadAdapters();
  LoadSubnetMasks();
}

void CNICUtil::LoadAdapters() {
  adapters_.clear();
  const auto adapters = host_.GetAdapters();
  if (!adapters.ok()) return;
  for (const AdapterInfo& adapter : adapters.value) {
    if (!IsUsable(adapter) || !adapter.firstUnicast) continue;
    // A second adapter of the same display name replaces the first.
    adapters_[AdapterDisplayName(adapter)] = NicInfo{
        adapter.interfaceIndex,
        Ipv4Text(*adapter.firstUnicast),
        std::string(),
        adapter.firstGateway ? Ipv4Text(*adapter.firstGateway) : std::string(),
    };
  }
}

void CNICUtil::LoadSubnetMasks() {
  Result<std::vector<AddressRow>> table;
  try {
    table = host_.GetAddressTable();
  } catch (const std::bad_alloc&) {
    std::fputs("Memory allocation failed for GetIpAddrTable\n", stdout);
    std::fflush(stdout);
    return;
  }
  if (!table.ok()) return;
  for (auto& [name, info] : adapters_) {
    // Every matching row is visited: with several addresses the last row's mask wins.
    for (const AddressRow& row : table.value) {
      if (row.interfaceIndex == info.interfaceIndex) info.mask = Ipv4Text(row.mask);
    }
  }
}

void CNICUtil::GetAdapterNames(std::vector<std::string>& names) const {
  for (const auto& entry : adapters_) names.push_back(entry.first);
}

const NicInfo* CNICUtil::FindAdapter(const std::string& name) const {
  const auto found = adapters_.find(name);
  return found == adapters_.end() ? nullptr : &found->second;
}

std::string CNICUtil::GetAdapterAddress(const std::string& name) const {
  const NicInfo* info = FindAdapter(name);
  return info ? info->address : std::string();
}

std::string CNICUtil::FindAdapterForAddress(std::string_view address) const {
  const Ipv4Address wanted = AddressOrZero(address);
  for (const auto& [name, info] : adapters_) {
    const Ipv4Address mask = AddressOrZero(info.mask);
    if ((AddressOrZero(info.address) & mask) == (wanted & mask)) return name;
  }
  return adapters_.empty() ? std::string() : adapters_.begin()->first;
}

std::vector<std::string> AdapterComboItems(const CNICUtil& nics) {
  std::vector<std::string> items;
  nics.GetAdapterNames(items);
  if (items.empty()) items.emplace_back(kNoAdapterPlaceholder);
  return items;
}

}  // namespace tarnwick::net
