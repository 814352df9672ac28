/*
 * Tests for RelationBook, the editable list of planned device addresses that is saved to a CSV
 * file after every accepted change. Each test runs against an in-memory file store, so it can
 * inject write errors and read failures and inspect the exact bytes saved. A recording observer
 * checks reset and row-change notices. A fresh book reading the same file confirms what was
 * actually saved. The tests also cover refusals, all-or-nothing import, recording a written
 * assignment, and per-row states that follow their MAC rather than their position.
 */
#include "plan/relation_book.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory_host_files.h"
#include "plan/relation_history.h"

namespace tarnwick::plan {
namespace {

using testing::MemoryHostFiles;

// Two distinct unicast MACs, so entries can collide on MAC or IP independently.
constexpr wire::MacAddress kMacA{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x01};
constexpr wire::MacAddress kMacB{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x02};
constexpr net::Ipv4Address kMask24(255, 255, 255, 0);
constexpr net::Ipv4Address kGateway(192, 168, 77, 1);
const std::filesystem::path kFile = "/data/tarnwick/relations.csv";

// Builds a row at 192.168.77.last in the /24 with gateway .1; for example, last = 50 gives
// 192.168.77.50.
PlanEntry Entry(wire::MacAddress mac, std::uint8_t last, std::string name = {}) {
  return PlanEntry{mac, {192, 168, 77, last}, kMask24, kGateway, std::move(name)};
}

// Counts the observer calls so tests can check which actions notify and how often.
class RecordingObserver final : public RelationObserver {
 public:
  void RelationsAboutToReset() override { ++aboutToReset; }
  void RelationsReset() override {
    ++resets;
    // Counts are compared after incrementing, so any reset not preceded by its own about-to-reset
    // notice makes the counts differ.
    EXPECT_EQ(aboutToReset, resets) << "each reset announced before";
  }
  int aboutToReset = 0;
  void RelationStateChanged(std::size_t row) override { changedRows.push_back(row); }
  int resets = 0;
  std::vector<std::size_t> changedRows;
};

class RelationBookTest : public ::testing::Test {
 protected:
  // Attached before any Load, so the load's own reset is counted too.
  void SetUp() override { book.SetObserver(&observer); }
  // What a fresh book reads back from the file: the file is the list.
  std::vector<PlanEntry> Reread() {
    // A second book over the same store sees only what reached the file, not the first book's
    // memory.
    RelationBook again(kFile, memory.Files());
    EXPECT_EQ(again.Load(), std::nullopt);
    return again.entries();
  }

  MemoryHostFiles memory;
  // Declared after memory, so memory.Files() refers to an already constructed store.
  RelationBook book{kFile, memory.Files()};
  RecordingObserver observer;
};

TEST_F(RelationBookTest, MissingFileIsAnEmptyListAndEveryChangeIsSaved) {
  EXPECT_EQ(book.Load(), std::nullopt);
  EXPECT_TRUE(book.entries().empty());
  // A missing file loads as an empty list without creating the file.
  EXPECT_FALSE(memory.files.contains(kFile)) << "loading writes nothing";

  ASSERT_EQ(book.Add(Entry(kMacA, 50, "press1")), std::nullopt);
  ASSERT_EQ(book.Add(Entry(kMacB, 51)), std::nullopt);
  EXPECT_EQ(Reread(), (std::vector{Entry(kMacA, 50, "press1"), Entry(kMacB, 51)}));

  ASSERT_EQ(book.Replace(1, Entry(kMacB, 60, "Pump 3, hall B")), std::nullopt);
  EXPECT_EQ(Reread(), (std::vector{Entry(kMacA, 50, "press1"), Entry(kMacB, 60, "Pump 3, hall B")}));

  ASSERT_EQ(book.Remove(0), std::nullopt);
  EXPECT_EQ(Reread(), (std::vector{Entry(kMacB, 60, "Pump 3, hall B")}));
  // The load, two adds, one replace and one remove give five resets.
  EXPECT_EQ(observer.resets, 1 + 4);  // the load and each change
}

TEST_F(RelationBookTest, RefusedEntriesChangeNeitherListNorFile) {
  ASSERT_EQ(book.Load(), std::nullopt);
  ASSERT_EQ(book.Add(Entry(kMacA, 50)), std::nullopt);
  // The file as it stood with one row, compared later to show the second accepted add did rewrite
  // it.
  const std::string saved = memory.files.at(kFile);

  struct Case {
    const char* label;
    PlanEntry entry;
    const char* reasonPart;
  };
  PlanEntry gatewayOutside = Entry(kMacB, 51);
  gatewayOutside.gateway = net::Ipv4Address(10, 0, 0, 1);
  PlanEntry holeyMask = Entry(kMacB, 51);
  holeyMask.mask = net::Ipv4Address(255, 0, 255, 0);
  PlanEntry hostMask = Entry(kMacB, 51);
  hostMask.mask = net::Ipv4Address(255, 255, 255, 255);
  // The low bit of the first octet is the Ethernet group bit, so 01:00:5e:… is a multicast
  // address.
  PlanEntry multicastMac = Entry({0x01, 0, 0x5e, 0, 0, 1}, 51);
  PlanEntry controlInName = Entry(kMacB, 51, "a\nb");
  const Case cases[] = {
      {"duplicate MAC", Entry(kMacA, 52), "already listed"},
      {"duplicate IP", Entry(kMacB, 50), "already listed"},
      {"network address", Entry(kMacB, 0), "network address"},
      {"broadcast address", Entry(kMacB, 255), "broadcast address"},
      {"gateway outside the subnet", gatewayOutside, "outside"},
      {"mask with holes", holeyMask, "mask"},
      {"a /32", hostMask, "mask"},
      {"group MAC", multicastMac, "MAC"},
      {"control character in the name", controlInName, "name"},
  };
  for (const Case& c : cases) {
    const auto reason = book.Add(c.entry);
    ASSERT_TRUE(reason.has_value()) << c.label;
    EXPECT_NE(reason->find(c.reasonPart), std::string::npos) << c.label << ": " << *reason;
  }
  // Editing a row into another row's MAC is refused the same way.
  ASSERT_EQ(book.Add(Entry(kMacB, 51)), std::nullopt);
  const std::string two = memory.files.at(kFile);
  // Row 1 may not take row 0's MAC, and on the next line row 0's IP .50; replacing a row with its
  // own MAC is still allowed.
  EXPECT_TRUE(book.Replace(1, Entry(kMacA, 52)).has_value());
  EXPECT_TRUE(book.Replace(1, Entry(kMacB, 50)).has_value());
  EXPECT_EQ(memory.files.at(kFile), two);
  EXPECT_EQ(book.entries(), (std::vector{Entry(kMacA, 50), Entry(kMacB, 51)}));
  // Shows the file does change on an accepted add, so the unchanged file after the refused
  // replaces means something.
  EXPECT_NE(saved, two);
}

TEST_F(RelationBookTest, BadImportNamesTheLineAndChangesNothing) {
  ASSERT_EQ(book.Load(), std::nullopt);
  ASSERT_EQ(book.Add(Entry(kMacA, 50, "kept")), std::nullopt);
  const std::string saved = memory.files.at(kFile);
  const int resets = observer.resets;

  const auto reason = book.Import(
      "mac,ip,mask,gateway,name\n"
      "00:1b:1c:0a:00:02,192.168.77.51,255.255.255.0,,\n"
      "00:1b:1c:0a:00:03,192.168.77.51,255.255.255.0,,\n");
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(reason->rfind("line 3: ", 0), 0u) << *reason;
  EXPECT_EQ(memory.files.at(kFile), saved);
  EXPECT_EQ(book.entries(), (std::vector{Entry(kMacA, 50, "kept")}));
  EXPECT_EQ(observer.resets, resets);

  // A good plan takes the list's place; what is exported reads as the same plan.
  ASSERT_EQ(book.Import("mac,ip,mask,gateway,name\n00-1B-1C-0A-00-02,192.168.77.51,255.255.255.0,192.168.77.1,b\n"),
            std::nullopt);
  EXPECT_EQ(Reread(), (std::vector{Entry(kMacB, 51, "b")}));
  // Export followed by ReadPlan gives back the same rows.
  EXPECT_EQ(ReadPlan(book.Export()).entries, book.entries());
}

TEST_F(RelationBookTest, FailedSaveLeavesTheListAsTheFileHasIt) {
  ASSERT_EQ(book.Load(), std::nullopt);
  ASSERT_EQ(book.Add(Entry(kMacA, 50)), std::nullopt);
  // Every later write fails, as on a full disk.
  memory.writeError = std::make_error_code(std::errc::no_space_on_device);
  const auto reason = book.Add(Entry(kMacB, 51));
  ASSERT_TRUE(reason.has_value());
  EXPECT_NE(reason->find(kFile.string()), std::string::npos) << *reason;
  EXPECT_EQ(book.entries(), (std::vector{Entry(kMacA, 50)}));
  // Remove is refused the same way, so the row count stays at one.
  EXPECT_TRUE(book.Remove(0).has_value());
  EXPECT_EQ(book.entries().size(), 1u);
}

// A list that can't be read, one larger than a plan may be, and one with a
// bad line: each is refused with its reason and never written over.
TEST_F(RelationBookTest, UnreadableOrBadFileIsNeverWrittenOver) {
  const std::string badLine = "mac,ip,mask,gateway,name\nnot a mac,1.2.3.4,255.0.0.0,,\n";
  // The header and newline push this past kMaxPlanBytes without any injected failure; the expected
  // reason gives the limit in KiB.
  const std::string tooLarge = "mac,ip,mask,gateway,name\n" + std::string(kMaxPlanBytes, '#') + "\n";
  struct Case {
    const char* name;
    std::string bytes;
    net::ReadFailure failure;  // set in place of the bytes unless kNone
    std::string reason;
  };
  for (const Case& c : {Case{"unreadable", badLine, net::ReadFailure::kUnreadable,
                             kFile.string() + " can't be read: no right to read it, or an I/O error"},
                        Case{"larger than a plan", tooLarge, net::ReadFailure::kNone,
                             kFile.string() + " can't be read: larger than 1024 KiB"},
                        Case{"bad line", badLine, net::ReadFailure::kNone, "line 2"}}) {
    SCOPED_TRACE(c.name);
    // Each case resets the file and failures, because the previous case's bytes and injected
    // failure would otherwise carry over.
    memory.files[kFile] = c.bytes;
    memory.readFailures.clear();
    if (c.failure != net::ReadFailure::kNone) memory.readFailures[kFile] = c.failure;
    const auto failure = book.Load();
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find(c.reason), std::string::npos) << *failure;
    EXPECT_TRUE(book.entries().empty());
    // After a failed load, both adding and importing are refused, even importing an empty plan.
    EXPECT_TRUE(book.Add(Entry(kMacA, 50)).has_value());
    EXPECT_TRUE(book.Import("mac,ip,mask,gateway,name\n").has_value());
    EXPECT_EQ(memory.files.at(kFile), c.bytes);
    // No replace of the file was attempted at all, not merely one that left the same bytes.
    EXPECT_EQ(memory.replaces, 0);
  }
}

TEST_F(RelationBookTest, WriteResultAddsOrUpdatesTheDeviceAndMarksItAssigned) {
  ASSERT_EQ(book.Load(), std::nullopt);
  ASSERT_EQ(book.Add(Entry(kMacA, 50, "press1")), std::nullopt);
  EXPECT_EQ(StateText(book.state(0)), "waiting");

  // A known device keeps its name and takes the written address.
  ASSERT_EQ(book.RecordAssignment(Entry(kMacA, 70), {9, 5, 7}), std::nullopt);
  // A new one is added, without a name, and without a router if it got none.
  PlanEntry noRouter = Entry(kMacB, 71);
  // With no gateway, the reread row also has none.
  noRouter.gateway.reset();
  ASSERT_EQ(book.RecordAssignment(noRouter, {10, 11, 12}), std::nullopt);

  EXPECT_EQ(Reread(), (std::vector{Entry(kMacA, 70, "press1"), noRouter}));
  EXPECT_EQ(StateText(book.state(0)), "assigned 09:05:07");
  EXPECT_EQ(StateText(book.state(1)), "assigned 10:11:12");
  // An address another row lists is not taken from it.
  ASSERT_TRUE(book.RecordAssignment(Entry(kMacB, 70), {10, 12, 0}).has_value());
  EXPECT_EQ(book.entries()[1].ip, net::Ipv4Address(192, 168, 77, 71));
}

TEST_F(RelationBookTest, DnsServersAndDomainNameAreCheckedKeptAndWrittenBack) {
  ASSERT_EQ(book.Load(), std::nullopt);
  PlanEntry named = Entry(kMacA, 50, "press1");
  named.dns = {{192, 168, 77, 2}, {10, 0, 0, 53}};
  named.domain = "plant.example";
  ASSERT_EQ(book.Add(named), std::nullopt);
  // DNS servers share one cell, separated by spaces; with no source set, the header ends at
  // domain.
  EXPECT_EQ(memory.files.at(kFile),
            "mac,ip,mask,gateway,name,dns,domain\n"
            "00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,192.168.77.1,press1,192.168.77.2 10.0.0.53,plant.example\n");
  EXPECT_EQ(Reread(), std::vector{named});

  PlanEntry badDomain = Entry(kMacB, 51);
  badDomain.domain = "plant..example";
  PlanEntry loopback = Entry(kMacB, 51);
  loopback.dns = {{127, 0, 0, 1}};
  PlanEntry threeServers = Entry(kMacB, 51);
  threeServers.dns = {{10, 0, 0, 1}, {10, 0, 0, 2}, {10, 0, 0, 3}};
  for (const auto& [entry, reasonPart] : {std::pair{badDomain, "domain name"}, std::pair{loopback, "loopback"},
                                          std::pair{threeServers, "at most two"}}) {
    const auto reason = book.Add(entry);
    ASSERT_TRUE(reason.has_value()) << reasonPart;
    EXPECT_NE(reason->find(reasonPart), std::string::npos) << *reason;
  }
  EXPECT_EQ(book.entries().size(), 1u);

  // Write records what it handed out; the row keeps its name.
  PlanEntry written = Entry(kMacA, 60);
  written.domain = "plant.example";
  // The recorded row takes the written IP, DNS (none here) and domain in place of the old ones,
  // and only the name is kept.
  ASSERT_EQ(book.RecordAssignment(written, {9, 0, 0}), std::nullopt);
  written.name = "press1";
  EXPECT_EQ(Reread(), std::vector{written});
}

TEST_F(RelationBookTest, TheSourceIsKeptInTheFileAndByAWriteOfItsDevice) {
  ASSERT_EQ(book.Load(), std::nullopt);
  PlanEntry keep = Entry(kMacA, 50, "press1");
  keep.source = enip::AddressMethod::kStatic;
  ASSERT_EQ(book.Add(keep), std::nullopt);
  EXPECT_EQ(memory.files.at(kFile),
            "mac,ip,mask,gateway,name,source\n00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,192.168.77.1,press1,static\n");
  // Write gives it another address: the row keeps its name and its source.
  ASSERT_EQ(book.RecordAssignment(Entry(kMacA, 70), {9, 5, 7}), std::nullopt);
  keep.ip = {192, 168, 77, 70};
  EXPECT_EQ(Reread(), std::vector{keep});

  // What came after the assignment shows with it, and only with it.
  book.SetState(kMacA, {RelationState::Kind::kAssigned, {9, 5, 8}, {}, {}, "kept: static, confirmed"});
  // The detail text is appended after the assignment time, separated by a comma.
  EXPECT_EQ(StateText(book.state(0)), "assigned 09:05:08, kept: static, confirmed");
}

TEST_F(RelationBookTest, StatesFollowTheirDeviceAndResetWithANewAddress) {
  ASSERT_EQ(book.Load(), std::nullopt);
  ASSERT_EQ(book.Add(Entry(kMacA, 50)), std::nullopt);
  ASSERT_EQ(book.Add(Entry(kMacB, 51)), std::nullopt);
  const AssignFailure silent = AssignFailure::Silent(std::chrono::seconds(15));
  book.SetState(kMacB, {RelationState::Kind::kFailed, {}, silent});
  // An identical state causes no second change notice.
  book.SetState(kMacB, {RelationState::Kind::kFailed, {}, silent});  // unchanged: no notice
  // A MAC not in the list is dropped silently, so only row 1 is reported.
  book.SetState({2, 0, 0, 0, 0, 9}, {RelationState::Kind::kAssigned, {1, 2, 3}, {}});  // not listed: ignored
  EXPECT_EQ(observer.changedRows, (std::vector<std::size_t>{1}));
  const auto generation = book.generation();
  book.SetState(kMacA, {RelationState::Kind::kAnswered, {}, {}});
  EXPECT_EQ(StateText(book.state(0)), "answered, checking");
  // Generation counts only changes to the rows themselves.
  EXPECT_EQ(book.generation(), generation) << "a state is no change of the rows";
  EXPECT_TRUE(book.Add(Entry(kMacA, 99)).has_value());
  EXPECT_EQ(book.generation(), generation) << "nor is a refused change";
  EXPECT_EQ(StateText(book.state(1)), "failed: the device does not answer ARP at the address within 15 s");

  ASSERT_EQ(book.Remove(0), std::nullopt);
  // Removing row 0 moves kMacB to index 0, and its failed state moves with it.
  EXPECT_EQ(book.generation(), generation + 1);
  EXPECT_EQ(StateText(book.state(0)), "failed: the device does not answer ARP at the address within 15 s")
      << "the state moved with its row";
  // Giving the row a new IP (.52) returns its state to waiting.
  ASSERT_EQ(book.Replace(0, Entry(kMacB, 52)), std::nullopt);
  EXPECT_EQ(StateText(book.state(0)), "waiting");
}

}  // namespace
}  // namespace tarnwick::plan
