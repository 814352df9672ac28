#include "net/nic_util.h"

#include <cstdio>
#include <new>

namespace tarnwick::net {

namespace {

// Unconvertible or empty text counts as 0.0.0.0, which as a mask matches everything.
Ipv4Address AddressOrZero(std::string_view text) { return ParseIpv4(text).value_or(Ipv4Address{}); }

}  // namespace

bool IsCatalogueAdapter(const AdapterInfo& a) {
  return a.interfaceType == kInterfaceEthernet && a.operStatus == kOperUp && a.hardwareAddressLength != 0 &&
         a.description.find("Virtual") == std::string::npos && a.firstUnicast.has_value();
}

std::string ValidUtf8(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  std::string valid;
  valid.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    }
    bool ok = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; ok && k < length; ++k) {
      const unsigned char c = byte(i + k);
      ok = k == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
    }
    if (ok) {
      valid.append(text.substr(i, length));
      i += length;
    } else {
      valid.append(kReplacement);
      ++i;  // one replacement per byte that starts no valid sequence
    }
  }
  return valid;
}

std::string InterfaceNameOf(const std::vector<AdapterInfo>& adapters, const NicInfo& info,
                            std::string_view displayName) {
  for (const AdapterInfo& a : adapters) {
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
  const auto adapters = host_.GetAdapters();
  if (!adapters.ok()) return;
  for (const AdapterInfo& adapter : adapters.value) {
    if (!IsCatalogueAdapter(adapter)) continue;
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
    // The row of the adapter's own address gives its mask; only when the
    // table has no such row does the adapter's last row stand in.
    bool exact = false;
    for (const AddressRow& row : table.value) {
      if (row.interfaceIndex != info.interfaceIndex || exact) continue;
      info.mask = Ipv4Text(row.mask);
      exact = Ipv4Text(row.address) == info.address;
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
