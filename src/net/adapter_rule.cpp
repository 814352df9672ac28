/*
 * Applies the adapter rule and turns its findings into text for the operator. JudgeAdapter records
 * each reason it finds in a fixed order, and JudgeAdapters pairs every adapter with that verdict.
 * HintOf picks one reason per adapter and files it as a left-out item or a warning, and HintText
 * joins those into one line. MarkIncluded has to run on the adapters before they are judged,
 * because JudgeAdapter reads the included flag that it sets.
 */
#include "net/adapter_rule.h"

#include <algorithm>

#include "net/nic_util.h"
#include "net/utf8.h"

namespace tarnwick::net {

namespace {

constexpr const char* kAddressAdvice = "give the PC an address in the devices' subnet";

std::string_view Trimmed(std::string_view text) {
  // Only spaces and tabs count as blanks, so " eth0\t" becomes "eth0" and other whitespace is
  // kept.
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Only A to Z are folded. The bytes of multi-byte UTF-8 characters are compared as they are, so
  // "Ä" and "ä" differ. The size check comes first, so std::equal never reads past the end of b.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

std::string WithKind(const char* text, const AdapterInfo& adapter) {
  // The kind is made valid UTF-8 before it is shown, e.g. "is virtual" with kind "veth" gives "is
  // virtual (veth)".
  return adapter.kind.empty() ? std::string(text) : std::string(text) + " (" + ValidUtf8(adapter.kind) + ")";
}

std::string Item(const JudgedAdapter& adapter, AdapterReason reason) {
  std::string item = AdapterShortName(adapter.info) + " " + ReasonText(adapter.info, reason);
  // Advice is added in parentheses only for reasons that have some, e.g. kDown gives "<name> is
  // down or has no link (plug in the cable and switch the adapter on)".
  if (const std::string advice = ReasonAdvice(reason); !advice.empty()) item += " (" + advice + ")";
  return item;
}

}  // namespace

// Every reason except kLinkLocalAddress leaves the adapter out.
bool LeavesOut(AdapterReason reason) { return reason != AdapterReason::kLinkLocalAddress; }

// An empty reason list is usable, and so is a list that holds only kLinkLocalAddress.
bool AdapterVerdict::usable() const { return std::none_of(reasons.begin(), reasons.end(), LeavesOut); }

bool IsLinkLocal(Ipv4Address address) { return address.octets()[0] == 169 && address.octets()[1] == 254; }

// Every check runs, so one adapter can collect several reasons, e.g. kDown together with
// kNoIpv4Address. kLinkLocalAddress is always pushed last.
AdapterVerdict JudgeAdapter(const AdapterInfo& adapter) {
  AdapterVerdict verdict;
  auto& reasons = verdict.reasons;
  // A wireless adapter gets kWireless instead of kNotEthernet, never both.
  if (adapter.interfaceType == kInterfaceWireless) {
    reasons.push_back(AdapterReason::kWireless);
  } else if (adapter.interfaceType != kInterfaceEthernet) {
    reasons.push_back(AdapterReason::kNotEthernet);
  }
  if (adapter.operStatus != kOperUp) reasons.push_back(AdapterReason::kDown);
  if (adapter.hardwareAddressLength == 0) reasons.push_back(AdapterReason::kNoHardwareAddress);
  // Case-sensitive, as adapter descriptions write it.
  if (!adapter.included && adapter.description.find("Virtual") != std::string::npos) {
    reasons.push_back(AdapterReason::kVirtual);
  }
  // Only the first unicast address is checked. An adapter whose first address is 169.254.x.x gets
  // the warning alone, not kNoIpv4Address.
  if (!adapter.firstUnicast) {
    reasons.push_back(AdapterReason::kNoIpv4Address);
  } else if (IsLinkLocal(*adapter.firstUnicast)) {
    reasons.push_back(AdapterReason::kLinkLocalAddress);
  }
  return verdict;
}

std::string ReasonText(const AdapterInfo& adapter, AdapterReason reason) {
  switch (reason) {
    case AdapterReason::kNotEthernet:
      if (adapter.interfaceType == kInterfaceLoopback) return "is not Ethernet (loopback)";
      return WithKind("is not Ethernet", adapter);
    case AdapterReason::kWireless: return "is Wi-Fi";
    case AdapterReason::kDown: return "is down or has no link";
    case AdapterReason::kNoHardwareAddress: return "has no hardware address";
    case AdapterReason::kVirtual: return WithKind("is virtual", adapter);
    case AdapterReason::kNoIpv4Address: return "has no IPv4 address";
    case AdapterReason::kLinkLocalAddress:
      // The placeholder text covers a call made with an adapter that has no address.
      return "has a link-local address, " +
             (adapter.firstUnicast ? Ipv4Text(*adapter.firstUnicast) : std::string("169.254.x.x"));
  }
  // Reached only for a value outside the enum's named reasons.
  return "is not usable";
}

std::string ReasonAdvice(AdapterReason reason) {
  switch (reason) {
    case AdapterReason::kDown: return "plug in the cable and switch the adapter on";
    case AdapterReason::kNoIpv4Address:
    case AdapterReason::kLinkLocalAddress: return kAddressAdvice;
    // Returns empty text for every other reason, so Item then adds no parentheses.
    default: return {};
  }
}

std::vector<JudgedAdapter> JudgeAdapters(const std::vector<AdapterInfo>& adapters) {
  std::vector<JudgedAdapter> judged;
  judged.reserve(adapters.size());
  for (const AdapterInfo& adapter : adapters) judged.push_back({adapter, JudgeAdapter(adapter)});
  return judged;
}

std::string AdapterShortName(const AdapterInfo& adapter) {
  // Falls back to the description when the friendly name is empty.
  return ValidUtf8(adapter.friendlyName.empty() ? adapter.description : adapter.friendlyName);
}

AdapterHint HintOf(const std::vector<JudgedAdapter>& adapters) {
  AdapterHint hint;
  for (const JudgedAdapter& adapter : adapters) {
    // The loopback adapter, and adapters with no reason at all, give no item.
    if (adapter.info.interfaceType == kInterfaceLoopback || adapter.verdict.reasons.empty()) continue;
    if (!adapter.verdict.usable()) {
      // The first reason is the one to act on first (a cable before an address).
      const auto first = std::find_if(adapter.verdict.reasons.begin(), adapter.verdict.reasons.end(), LeavesOut);
      hint.leftOut.push_back(Item(adapter, *first));
    } else {
      // A usable verdict with reasons holds only kLinkLocalAddress, so the front reason is that
      // warning.
      hint.warnings.push_back(Item(adapter, adapter.verdict.reasons.front()));
    }
  }
  return hint;
}

std::string HintText(const AdapterHint& hint, std::string_view partSeparator) {
  std::vector<std::string> parts;
  if (!hint.leftOut.empty()) {
    // e.g. two items give "2 adapters left out: a; b".
    std::string part = std::to_string(hint.leftOut.size()) +
                       (hint.leftOut.size() == 1 ? " adapter left out: " : " adapters left out: ");
    for (std::size_t i = 0; i < hint.leftOut.size(); ++i) part += (i == 0 ? "" : "; ") + hint.leftOut[i];
    parts.push_back(std::move(part));
  }
  // Each warning becomes a part of its own, after the left-out part.
  parts.insert(parts.end(), hint.warnings.begin(), hint.warnings.end());
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The separator goes only between parts, so an empty hint gives empty text.
    if (i != 0) text += partSeparator;
    text += parts[i];
  }
  return text;
}

// Names are checked against every adapter. A name that trims to nothing matches none, even an
// adapter with an empty friendly name. The flag is only ever set, never cleared, so repeated calls
// add up.
void MarkIncluded(std::vector<AdapterInfo>& adapters, const std::vector<std::string>& names) {
  for (AdapterInfo& adapter : adapters) {
    for (const std::string& name : names) {
      const std::string_view wanted = Trimmed(name);
      if (!wanted.empty() && EqualIgnoringAsciiCase(wanted, adapter.friendlyName)) adapter.included = true;
    }
  }
}

}  // namespace tarnwick::net
