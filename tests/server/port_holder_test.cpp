// The line that names who holds a port.

#include "server/port_holder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_host_services.h"

namespace tarnwick::server {
namespace {

using net::Ipv4Address;
using net::PortHolder;

// Each case passes holders, an address and port 67 to PortHolderText. No holders give empty text,
// and a default-constructed address leaves out the "on address" part. A zero process id with a
// user names that user, and one without a user says the system does not tell. Several holders are
// joined with commas and a final "and".
TEST(PortHolderText, NamesEachHolderAsFarAsItIsKnown) {
  struct Case {
    const char* what;
    std::vector<PortHolder> holders;
    net::Ipv4Address address;
    std::string text;
  };
  const net::Ipv4Address server(192, 168, 77, 1);
  // The last case shows that control bytes in a name come out as backslash escapes, so the line
  // cannot carry terminal commands.
  const std::vector<Case> cases{
      {"nobody", {}, server, ""},
      {"a program and its process", {{1234, "dnsmasq", {}}}, server,
       "Port 67 on 192.168.77.1 is held by dnsmasq (process 1234)"},
      {"every interface", {{1234, "dnsmasq", {}}}, net::Ipv4Address{}, "Port 67 is held by dnsmasq (process 1234)"},
      {"a process without a name", {{4321, "", {}}}, server, "Port 67 on 192.168.77.1 is held by process 4321"},
      {"several", {{1, "a", {}}, {2, "b", {}}, {3, "c", {}}}, server,
       "Port 67 on 192.168.77.1 is held by a (process 1), b (process 2) and c (process 3)"},
      {"another user's program", {{0, "", "root"}}, server,
       "Port 67 on 192.168.77.1 is held by a program of user root (only your own programs can be named; "
       "sudo ss -lunp 'sport = :67' names it)"},
      {"the system can't say", {{0, "", {}}}, server,
       "Port 67 on 192.168.77.1 is held by another program (the system does not say which)"},
      {"a name that is a terminal's command", {{7, "evil\x1b[2J", {}}}, server,
       "Port 67 on 192.168.77.1 is held by evil\\x1b[2J (process 7)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PortHolderText(c.holders, c.address, 67), c.text);
  }
}

// PortHolderLine asks the host once, with the address and port it was given, and formats what
// comes back. When that query fails it returns empty text rather than an error.
TEST(PortHolderLine, AsksTheHostAndSaysNothingWhenItCannotTell) {
  testing::FakeHostServices host;
  host.portHolders = {{1234, "dnsmasq", {}}};
  EXPECT_EQ(PortHolderLine(host, {10, 0, 0, 1}, 67), "Port 67 on 10.0.0.1 is held by dnsmasq (process 1234)");
  ASSERT_EQ(host.portHolderQueries().size(), 1u);
  EXPECT_EQ(host.portHolderQueries()[0].address, net::Ipv4Address(10, 0, 0, 1));
  EXPECT_EQ(host.portHolderQueries()[0].port, 67);
  // From here on every FindPortHolders query on the fake fails.
  host.Fail(testing::FakeHostServices::Op::FindPortHolders, net::ErrorKind::kOther);
  EXPECT_EQ(PortHolderLine(host, {10, 0, 0, 1}, 67), "");
}

// A host that has no way to tell says so, rather than "nobody".
TEST(PortHolderLine, TheInterfacesOwnAnswerIsAFailure) {
  // Silent overrides the methods it names but not FindUdpPortHolders, so the HostServices base
  // answers that query. The first expectation shows that answer is a failure, which PortHolderLine
  // turns into empty text.
  class Silent final : public net::HostServices {
   public:
    net::Status StartSocketLibrary() override { return net::Status::Ok(); }
    void ReleaseSocketLibrary() override {}
    net::Result<std::vector<net::AdapterInfo>> GetAdapters() override { return {}; }
    net::Result<std::vector<net::AddressRow>> GetAddressTable() override { return {}; }
    net::Result<std::vector<net::ArpEntry>> GetArpTable() override { return {}; }
    net::Result<std::unique_ptr<net::UdpSocket>> CreateUdpSocket() override { return {}; }
    net::Result<net::ArpAnswer> ProbeArp(net::Ipv4Address, net::Ipv4Address, std::chrono::milliseconds) override { return {}; }
  } silent;
  EXPECT_FALSE(silent.FindUdpPortHolders({10, 0, 0, 1}, 67).ok());
  EXPECT_EQ(PortHolderLine(silent, {10, 0, 0, 1}, 67), "");
}

}  // namespace
}  // namespace tarnwick::server
