// Frame send and receive with the posted-read semantics, the synchronous OID request and its
// opening and closing, and the 802.11 records, against the scripted packet library.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "FakeNetFixture.h"

namespace nep::test {
namespace {

// Byte i is seed + i, wrapping at 256, so any shift or truncation in a copy shows; Frame(4, 254)
// is FE FF 00 01.
std::vector<BYTE> Frame(std::size_t length, BYTE seed) {
  std::vector<BYTE> frame(length);
  for (std::size_t i = 0; i < length; ++i) frame[i] = static_cast<BYTE>(seed + i);
  return frame;
}

// SetUp records eth0 at index 0 and wlan0 at index 1, then clears the call log so each test counts
// only its own calls.
class FrameIoTest : public FakeNetTest {
 protected:
  void SetUp() override {
    fake.AddAdapter(Ethernet("eth0", 1));
    fake.AddAdapter(Wireless("wlan0", 2, "HomeNet"));
    ASSERT_EQ(Scan(), 2);
    fake.ClearRecords();
  }

  struct Received {
    BOOL result;
    BOOL pending;
    DWORD length;
    std::vector<BYTE> frame;
  };

  // Pending starts at 7, length at 0xDEAD and all 1514 frame bytes at 0xEE, so a test can tell
  // exactly which outputs the export wrote.
  Received Receive(int index) {
    Received r{};
    r.pending = 7;
    r.length = 0xDEAD;
    r.frame.assign(1514, 0xEE);
    r.result = NEPISUPP_ReceiveRawPacket(index, &r.pending, &r.length, r.frame.data());
    return r;
  }
};

// The first receive posts a read and reports pending; later calls poll that same read, and the
// call after a delivered frame posts a new one.
TEST_F(FrameIoTest, PostedReadIsPolledUntilAFrameArrives) {
  ASSERT_TRUE(NEPISUPP_OpenAdapter(0));
  Received first = Receive(0);
  EXPECT_EQ(first.result, TRUE);
  EXPECT_EQ(first.pending, TRUE);
  EXPECT_EQ(first.length, 0xDEADu);  // written only with a frame
  EXPECT_TRUE(fake.ReadPosted("eth0"));
  EXPECT_EQ(Receive(0).pending, TRUE);
  EXPECT_EQ(Count("post eth0"), 1);  // the read stays posted

  const std::vector<BYTE> sent = Frame(64, 3);
  fake.QueueFrame("eth0", sent);
  Received got = Receive(0);
  EXPECT_EQ(got.result, TRUE);
  EXPECT_EQ(got.pending, FALSE);
  ASSERT_EQ(got.length, 64u);
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), got.frame.begin()));
  // The byte after the 64-byte frame is untouched, so only the frame's length is copied.
  EXPECT_EQ(got.frame[64], 0xEE);

  EXPECT_EQ(Receive(0).pending, TRUE);
  EXPECT_EQ(Count("post eth0"), 2);  // the call after a frame posts a new read
}

// When the library completes the read while it is posted, the same call returns the frame with
// pending FALSE.
TEST_F(FrameIoTest, ReadCompletedAtOnceIsReturnedByTheSameCall) {
  fake.SetReadsCompleteAtOnce(true);
  fake.QueueFrame("eth0", Frame(60, 1));
  ASSERT_TRUE(NEPISUPP_OpenAdapter(0));
  Received got = Receive(0);
  EXPECT_EQ(got.result, TRUE);
  EXPECT_EQ(got.pending, FALSE);
  EXPECT_EQ(got.length, 60u);
}

// A 2000-byte frame is cut to 1514 bytes; the 64 bytes after stay 0xEE.
TEST_F(FrameIoTest, OversizedFrameIsNeverCopiedPastTheCallersBuffer) {
  fake.QueueFrame("eth0", Frame(2000, 9));  // the library claims more than the record holds
  ASSERT_TRUE(NEPISUPP_OpenAdapter(0));
  std::vector<BYTE> buffer(1514 + 64, 0xEE);
  BOOL pending = TRUE;
  DWORD length = 0;
  ASSERT_TRUE(NEPISUPP_ReceiveRawPacket(0, &pending, &length, buffer.data()));
  EXPECT_EQ(pending, FALSE);
  EXPECT_EQ(length, 1514u);
  EXPECT_TRUE(std::all_of(buffer.begin() + 1514, buffer.end(), [](BYTE b) { return b == 0xEE; }));
}

// On a closed adapter receive fails and writes pending FALSE, while an index naming no record
// writes nothing; neither call, nor the send, reaches the library.
TEST_F(FrameIoTest, ReceiveOnAClosedAdapterFailsAndClearsPending) {
  Received got = Receive(0);
  EXPECT_EQ(got.result, FALSE);
  EXPECT_EQ(got.pending, FALSE);
  EXPECT_EQ(Receive(5).pending, 7);  // no record: pending stays as it was
  EXPECT_FALSE(NEPISUPP_SendRawPacket(0, 60, Frame(60, 0).data()));
  EXPECT_TRUE(fake.Calls().empty());
}

// A failing post returns FALSE with pending FALSE, and the library's code becomes the last error.
TEST_F(FrameIoTest, FailedReadKeepsTheLibrarysCodeAndCancels) {
  ASSERT_TRUE(NEPISUPP_OpenAdapter(0));
  packetlib::FakeFaults faults;
  faults.postReadError = 31;
  fake.SetFaults(faults);
  Received got = Receive(0);
  EXPECT_EQ(got.result, FALSE);
  EXPECT_EQ(got.pending, FALSE);
  EXPECT_EQ(GetLastError(), 31u);

  // A posted read whose completion fails is cancelled; the next call posts afresh.
  fake.SetFaults({});
  EXPECT_EQ(Receive(0).pending, TRUE);
  // The read posted just before now completes with an error: the export fails, keeps that code as
  // the last error, cancels the read once, and the next call posts exactly one new read.
  faults = {};
  faults.completionError = 1231;
  fake.SetFaults(faults);
  fake.ClearRecords();
  got = Receive(0);
  EXPECT_EQ(got.result, FALSE);
  EXPECT_EQ(got.pending, FALSE);
  EXPECT_EQ(GetLastError(), 1231u);
  EXPECT_EQ(Count("cancel eth0"), 1);
  fake.SetFaults({});
  EXPECT_EQ(Receive(0).pending, TRUE);
  EXPECT_EQ(Count("post eth0"), 1);
}

// Close cancels the pending read before closing, so after reopening the first receive posts a
// fresh read instead of finding the old one.
TEST_F(FrameIoTest, CloseCancelsThePostedReadAndReopenPostsAFreshOne) {
  ASSERT_TRUE(NEPISUPP_OpenAdapter(0));
  ASSERT_EQ(Receive(0).pending, TRUE);
  ASSERT_TRUE(NEPISUPP_CloseAdapter(0));
  EXPECT_EQ(Count("cancel eth0"), 1);
  EXPECT_FALSE(fake.ReadPosted("eth0"));
  EXPECT_FALSE(NEPISUPP_IsOpen(0));
  EXPECT_FALSE(NEPISUPP_CloseAdapter(0));  // closed once

  ASSERT_TRUE(NEPISUPP_OpenAdapter(0));
  fake.ClearRecords();
  EXPECT_EQ(Receive(0).pending, TRUE);
  EXPECT_EQ(Count("post eth0"), 1);
}

// A second open of an open record fails without making a second handle.
TEST_F(FrameIoTest, OpenTwiceAndAFilterThatCannotBeSet) {
  ASSERT_TRUE(NEPISUPP_OpenAdapter(0));
  EXPECT_FALSE(NEPISUPP_OpenAdapter(0));
  EXPECT_EQ(fake.OpenHandles("eth0"), 1);
  ASSERT_TRUE(NEPISUPP_CloseAdapter(0));

  // A refused packet filter makes OpenAdapter fail but keeps its handle, so the caller must still
  // close the record.
  fake.EditAdapter("eth0", [](packetlib::FakeAdapter& a) {
    a.statuses[packetlib::OID_GEN_CURRENT_PACKET_FILTER] = packetlib::NDIS_STATUS_FAILURE;
  });
  EXPECT_FALSE(NEPISUPP_OpenAdapter(0));
  EXPECT_TRUE(NEPISUPP_IsOpen(0));  // stays open until closed
  EXPECT_TRUE(NEPISUPP_CloseAdapter(0));
  EXPECT_EQ(fake.OpenHandles("eth0"), 0);
}

// With every close failing, the record keeps its handle and stays marked open.
TEST_F(FrameIoTest, CloseThatFailsKeepsTheAdapterOpen) {
  packetlib::FakeFaults faults;
  faults.closeFails = true;
  fake.SetFaults(faults);
  // A request that opened the adapter for itself tries the close once more, then fails; its own
  // status had reached the caller.
  DWORD medium = 99;
  DWORD status = 99;
  EXPECT_FALSE(NEPISUPP_GetOid(0, packetlib::OID_GEN_MEDIA_IN_USE, &medium, 4, &status));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(Count("close eth0"), 2);
  EXPECT_TRUE(NEPISUPP_IsOpen(0));

  // An explicit close fails too while the fault lasts; after the faults are cleared it succeeds
  // and no handle remains.
  EXPECT_FALSE(NEPISUPP_CloseAdapter(0));
  EXPECT_TRUE(NEPISUPP_IsOpen(0));
  fake.SetFaults({});
  EXPECT_TRUE(NEPISUPP_CloseAdapter(0));
  EXPECT_FALSE(NEPISUPP_IsOpen(0));
  EXPECT_EQ(fake.OpenHandles("eth0"), 0);
}

// 1514 bytes is the largest frame sent; 1515 is refused before any library call, and only the
// first 1514 bytes of big went out.
TEST_F(FrameIoTest, SendsWholeFramesUpTo1514Bytes) {
  ASSERT_TRUE(NEPISUPP_OpenAdapter(0));
  const std::vector<BYTE> big = Frame(1515, 5);
  EXPECT_TRUE(NEPISUPP_SendRawPacket(0, 1514, big.data()));
  EXPECT_FALSE(NEPISUPP_SendRawPacket(0, 1515, big.data()));
  ASSERT_EQ(fake.SentFrames().size(), 1u);
  EXPECT_EQ(fake.SentFrames()[0].bytes, std::vector<BYTE>(big.begin(), big.begin() + 1514));
  EXPECT_EQ(Count("send eth0 1515"), 0);  // refused before the library

  // A send the library completes later is waited for.
  packetlib::FakeFaults faults;
  // The library reports the send as pending; the export waits, returns TRUE and the frame counts
  // as sent.
  faults.sendPending = true;
  fake.SetFaults(faults);
  EXPECT_TRUE(NEPISUPP_SendRawPacket(0, 60, big.data()));
  EXPECT_EQ(fake.SentFrames().size(), 2u);

  faults = {};
  faults.sendError = 1231;
  fake.SetFaults(faults);
  EXPECT_FALSE(NEPISUPP_SendRawPacket(0, 60, big.data()));
  EXPECT_EQ(GetLastError(), 1231u);
}

// The handler swaps the first six bytes with the next six, as a device replying to the sender
// would, and queues the reply, so the next receive finds it at once.
TEST_F(FrameIoTest, SendHandlerAnswersLikeADevice) {
  fake.SetSendHandler([this](const std::string& adapter, const std::vector<BYTE>& frame) {
    std::vector<BYTE> reply(frame);
    std::swap_ranges(reply.begin(), reply.begin() + 6, reply.begin() + 6);
    fake.QueueFrame(adapter, reply);
  });
  ASSERT_TRUE(NEPISUPP_OpenAdapter(0));
  const std::vector<BYTE> request = Frame(60, 1);
  ASSERT_TRUE(NEPISUPP_SendRawPacket(0, 60, request.data()));
  Received got = Receive(0);
  ASSERT_EQ(got.pending, FALSE);
  EXPECT_EQ(got.frame[0], request[6]);
  EXPECT_EQ(got.frame[6], request[0]);
}

// On a closed adapter GetOid opens it, makes the set that every open makes, runs the query, then
// cancels and closes, leaving the record closed.
TEST_F(FrameIoTest, RequestOnAClosedAdapterOpensItForTheCallOnly) {
  DWORD medium = 99;
  DWORD status = 99;
  ASSERT_TRUE(NEPISUPP_GetOid(0, packetlib::OID_GEN_MEDIA_IN_USE, &medium, 4, &status));
  EXPECT_EQ(medium, 0u);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"open eth0", "set eth0 0x0001010E", "query eth0 0x00010104",
                                                    "cancel eth0", "close eth0"}));
  EXPECT_FALSE(NEPISUPP_IsOpen(0));

  // On an already open adapter only the query reaches the library and the adapter stays open.
  ASSERT_TRUE(NEPISUPP_OpenAdapter(0));
  fake.ClearRecords();
  ASSERT_TRUE(NEPISUPP_GetOid(0, packetlib::OID_GEN_MEDIA_IN_USE, &medium, 4, &status));
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"query eth0 0x00010104"}));
  EXPECT_TRUE(NEPISUPP_IsOpen(0));
}

// An unknown OID fails the call and passes the library's NOT_SUPPORTED through the status output;
// the temporary open is closed again.
TEST_F(FrameIoTest, PassThroughReportsTheLibrarysStatus) {
  DWORD value = 0;
  DWORD status = 0;
  EXPECT_FALSE(NEPISUPP_GetOid(0, 0x00020101, &value, 4, &status));
  EXPECT_EQ(status, packetlib::NDIS_STATUS_NOT_SUPPORTED);
  // Linux leaves wireless settings to its network manager; a wired adapter refuses them too.
  DWORD mode = 1;
  EXPECT_FALSE(NEPISUPP_SetOid(0, packetlib::OID_802_11_INFRASTRUCTURE_MODE, &mode, 4, &status));
  EXPECT_EQ(status, packetlib::NDIS_STATUS_NOT_SUPPORTED);
  EXPECT_FALSE(NEPISUPP_IsOpen(0));
}

// eth0 has no 802.11 objects, so its SSID query fails with nothing written.
TEST_F(FrameIoTest, SsidRecord) {
  DWORD length = 77;
  BYTE ssid[40];
  std::memset(ssid, 0xEE, sizeof ssid);
  // No 802.11 objects: nothing written.
  EXPECT_FALSE(NEPISUPP_GetSSID(0, &length, ssid));
  EXPECT_EQ(length, 77u);
  EXPECT_EQ(ssid[0], 0xEE);

  // The SSID comes back as its 7 bytes with no terminator added.
  ASSERT_TRUE(NEPISUPP_GetSSID(1, &length, ssid));
  ASSERT_EQ(length, 7u);
  EXPECT_EQ(std::memcmp(ssid, "HomeNet", 7), 0);
  EXPECT_EQ(ssid[7], 0xEE);  // no terminator added

  // An empty SSID succeeds with length 0 and writes no byte.
  fake.EditAdapter("wlan0", [](packetlib::FakeAdapter& a) { a.ssid.clear(); });
  std::memset(ssid, 0xEE, sizeof ssid);
  ASSERT_TRUE(NEPISUPP_GetSSID(1, &length, ssid));
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(ssid[0], 0xEE);

  // A length beyond the record's 32 name bytes is refused, not copied.
  std::vector<BYTE> bad(36, 'x');
  bad[0] = 40;
  bad[1] = bad[2] = bad[3] = 0;
  fake.EditAdapter("wlan0", [&](packetlib::FakeAdapter& a) { a.answers[packetlib::OID_802_11_SSID] = bad; });
  length = 77;
  std::memset(ssid, 0xEE, sizeof ssid);
  EXPECT_FALSE(NEPISUPP_GetSSID(1, &length, ssid));
  EXPECT_EQ(length, 77u);
  EXPECT_EQ(ssid[0], 0xEE);
}

// SetSSID sends a 36-byte record, the length in its first four bytes and the name from byte 4;
// SetWEP sends 28 bytes, that total first, then the key index, the key length and the key from
// byte 12; a 33-byte SSID and a 17-byte key are refused.
TEST_F(FrameIoTest, SetSsidAndWepRecordBytes) {
  const BYTE name[5] = {'a', 'b', 'c', 'd', 'e'};
  ASSERT_TRUE(NEPISUPP_SetSSID(1, 5, name));
  const BYTE key[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
  ASSERT_TRUE(NEPISUPP_SetWEP(1, 2, 13, key));
  EXPECT_FALSE(NEPISUPP_SetSSID(1, 33, key));
  EXPECT_FALSE(NEPISUPP_SetWEP(1, 0, 17, key));

  std::vector<packetlib::FakeRequest> sets;
  for (const auto& r : fake.Requests())
    if (r.isSet && r.oid != packetlib::OID_GEN_CURRENT_PACKET_FILTER) sets.push_back(r);
  ASSERT_EQ(sets.size(), 2u);  // the refused ones never reached the library

  std::vector<BYTE> ssid(36, 0);
  ssid[0] = 5;
  std::copy(name, name + 5, ssid.begin() + 4);
  EXPECT_EQ(sets[0].oid, packetlib::OID_802_11_SSID);
  EXPECT_EQ(sets[0].setData, ssid);

  std::vector<BYTE> wep(28, 0);
  wep[0] = 28;
  wep[4] = 2;
  wep[8] = 13;
  std::copy(key, key + 13, wep.begin() + 12);
  EXPECT_EQ(sets[1].oid, packetlib::OID_802_11_ADD_WEP);
  EXPECT_EQ(sets[1].setData, wep);
}

// Each mode set on wlan0 reads back through its matching get; wired eth0 has no encryption status,
// and the calls leave wlan0 closed.
TEST_F(FrameIoTest, WirelessModesPassThrough) {
  ASSERT_TRUE(NEPISUPP_SetInfrastructureMode(1, 1));
  ASSERT_TRUE(NEPISUPP_SetAuthenticationMode(1, 3));
  ASSERT_TRUE(NEPISUPP_SetEncryptionStatus(1, 4));
  DWORD value = 0;
  ASSERT_TRUE(NEPISUPP_GetInfrastructureMode(1, &value));
  EXPECT_EQ(value, 1u);
  ASSERT_TRUE(NEPISUPP_GetAuthenticationMode(1, &value));
  EXPECT_EQ(value, 3u);
  ASSERT_TRUE(NEPISUPP_GetEncryptionStatus(1, &value));
  EXPECT_EQ(value, 4u);
  EXPECT_FALSE(NEPISUPP_GetEncryptionStatus(0, &value));
  EXPECT_FALSE(NEPISUPP_IsOpen(1));
}

}  // namespace
}  // namespace nep::test
