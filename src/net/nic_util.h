#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/adapter_rule.h"
#include "net/host_services.h"

namespace tarnwick::net {

// One usable adapter of the catalogue.
struct NicInfo {
  std::uint32_t interfaceIndex = 0;
  Ipv4Address address;                 // the first IPv4 unicast address
  std::optional<Ipv4Address> mask;     // none when the address table has no row for the interface
  std::optional<Ipv4Address> gateway;  // none when the adapter has none
};

// The item the adapter list shows when no adapter is usable.
inline constexpr const char* kNoAdapterPlaceholder = "--------";

// The host's usable IPv4 Ethernet adapters by display name ("<friendly name> -
// <description>"), in byte order of the names. A snapshot: only Refresh asks
// the host again.
class CNICUtil {
 public:
  explicit CNICUtil(HostServices& host) : host_(host) {}
  virtual ~CNICUtil() = default;

  void Refresh();

  // Appends every display name in catalogue order.
  void GetAdapterNames(std::vector<std::string>& names) const;
  // The entry of exactly that name, valid until the next Refresh; or null.
  const NicInfo* FindAdapter(const std::string& name) const;
  // The address text of that adapter (as an address control shows it), or
  // empty text.
  std::string GetAdapterAddress(const std::string& name) const;
  // The first adapter (in catalogue order) whose subnet holds the address (an
  // adapter without a mask holds every one); else the first adapter; empty
  // text when there is none.
  std::string FindAdapterForAddress(Ipv4Address address) const;

  bool empty() const { return adapters_.empty(); }

  // Every adapter of the last Refresh, in the host's order, with the rule's
  // verdict: what the catalogue left out, and why.
  const std::vector<JudgedAdapter>& judged() const { return judged_; }
  // HintText of them: empty when there is nothing to tell.
  std::string Hint(std::string_view partSeparator) const;

 private:
  void LoadAdapters();
  void LoadSubnetMasks();

  HostServices& host_;
  std::map<std::string, NicInfo> adapters_;  // std::string orders by unsigned bytes
  std::vector<JudgedAdapter> judged_;
};

// The mask of the adapter with that interface index and address in the
// host's address table; none when the table has no row of the adapter.
std::optional<Ipv4Address> AdapterMask(const std::vector<AddressRow>& table, std::uint32_t interfaceIndex,
                                       Ipv4Address address);

// The items of the adapter combo box: the display names in catalogue order,
// or the placeholder alone when there are none.
std::vector<std::string> AdapterComboItems(const CNICUtil& nics);

// The interface name (the host's friendly name) behind a display name of the
// catalogue; empty when the host's list no longer has it.
std::string InterfaceNameOf(const std::vector<AdapterInfo>& adapters, const NicInfo& info,
                            std::string_view displayName);

// "<friendly name> - <description>", as valid UTF-8.
std::string AdapterDisplayName(const AdapterInfo& adapter);

}  // namespace tarnwick::net
