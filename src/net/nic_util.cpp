/*
 * Keeps a catalogue of the host's usable adapters, keyed by display name. Refresh runs
 * LoadAdapters first, which judges the host's adapter list and keeps the usable ones.
 * LoadSubnetMasks then fills in masks on exactly those entries, so it needs that order. The
 * lookups only read the map and the judged list until the next Refresh.
 */
#include "net/nic_util.h"

#include <cstdio>
#include <new>

#include "net/adapter_rule.h"
#include "net/utf8.h"

namespace tarnwick::net {

std::string InterfaceNameOf(const std::vector<AdapterInfo>& adapters, const NicInfo& info,
                            std::string_view displayName) {
  for (const AdapterInfo& a : adapters) {
    // Both the index and the display name must match, so an index that now carries a different
    // name gives empty text.
    if (a.interfaceIndex == info.interfaceIndex && AdapterDisplayName(a) == displayName) return a.friendlyName;
  }
  return {};
}

std::string AdapterDisplayName(const AdapterInfo& adapter) {
  // Made valid here, once, so that the name a list shows is the very key
  // the catalogue finds the adapter by.
  return ValidUtf8(adapter.friendlyName + " - " + adapter.description);
}

void CNICUtil::Refresh() {
  LoadAdapters();
  LoadSubnetMasks();
}

void CNICUtil::LoadAdapters() {
  adapters_.clear();
  judged_.clear();
  const auto adapters = host_.GetAdapters();
  // When the host's list cannot be read, both the catalogue and the judged list stay empty.
  if (!adapters.ok()) return;
  judged_ = JudgeAdapters(adapters.value);
  for (const auto& [adapter, verdict] : judged_) {
    if (!verdict.usable()) continue;
    // A second adapter of the same display name replaces the first.
    adapters_[AdapterDisplayName(adapter)] =
        NicInfo{adapter.interfaceIndex, *adapter.firstUnicast, std::nullopt, adapter.firstGateway};
  }
}

void CNICUtil::LoadSubnetMasks() {
  Result<std::vector<AddressRow>> table;
  try {
    // An allocation failure leaves every mask unset.
    table = host_.GetAddressTable();
  } catch (const std::bad_alloc&) {
    std::fputs("Memory allocation failed for GetIpAddrTable\n", stdout);
    std::fflush(stdout);
    return;
  }
  // A failed table read also leaves every mask unset.
  if (!table.ok()) return;
  for (auto& [name, info] : adapters_) {
    info.mask = AdapterMask(table.value, info.interfaceIndex, info.address);
  }
}

std::optional<Ipv4Address> AdapterMask(const std::vector<AddressRow>& table, std::uint32_t interfaceIndex,
                                       Ipv4Address address) {
  // The row of the adapter's own address gives its mask; only when the
  // table has no such row does the adapter's last row stand in.
  std::optional<Ipv4Address> mask;
  for (const AddressRow& row : table) {
    if (row.interfaceIndex != interfaceIndex) continue;
    mask = row.mask;
    if (row.address == address) break;
  }
  return mask;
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
  return info ? Ipv4Text(info->address) : std::string();
}

std::string CNICUtil::FindAdapterForAddress(Ipv4Address address) const {
  for (const auto& [name, info] : adapters_) {
    const Ipv4Address mask = info.mask.value_or(Ipv4Address{});
    if ((info.address & mask) == (address & mask)) return name;
  }
  // Map order is byte order of the names, so the fallback is the smallest name.
  return adapters_.empty() ? std::string() : adapters_.begin()->first;
}

std::string CNICUtil::Hint(std::string_view partSeparator) const {
  return HintText(HintOf(judged_), partSeparator);
}

std::vector<std::string> AdapterComboItems(const CNICUtil& nics) {
  std::vector<std::string> items;
  nics.GetAdapterNames(items);
  // Keeps the combo box from being empty when no adapter is usable.
  if (items.empty()) items.emplace_back(kNoAdapterPlaceholder);
  return items;
}

}  // namespace tarnwick::net
