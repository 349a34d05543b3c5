// The bytes of the download commands' records, as the devices receive them.
#include <gtest/gtest.h>

#include <vector>

#include "device/NepFirmware.h"
#include "device/RidRecords.h"

namespace {

// Copies Count bytes out of the payload so gtest can compare and print whole payloads at once.
std::vector<BYTE> Bytes(const FramePayload& p) { return std::vector<BYTE>(p.Payload, p.Payload + p.Count); }

TEST(DownloadPayload, StartVkdDownloadCarriesSizeAndMode) {
  FramePayload p;
  BuildStartVkdDownloadPayload(p, 0x00100060, kVkdModeWithCne);
  // The first word is the length in 16-bit words after itself, (10 - 2) / 2 = 4; the size
  // 0x00100060 then follows little-endian as 60 00 10 00.
  EXPECT_EQ(Bytes(p), (std::vector<BYTE>{0x04, 0x00, 0x21, 0x01, 0x60, 0x00, 0x10, 0x00, 0x05, 0x00}));
  FramePayload q;
  BuildStartVkdDownloadPayload(q, 2885, kVkdModeImageOnly);
  EXPECT_EQ(Bytes(q), (std::vector<BYTE>{0x04, 0x00, 0x21, 0x01, 0x45, 0x0B, 0x00, 0x00, 0x01, 0x00}));
}

TEST(DownloadPayload, VkdChunkLengthWordAndOddSizes) {
  struct Case {
    DWORD offset;
    WORD n;
    WORD lengthWord;
  } cases[] = {{0, 1442, 725}, {1443, 1442, 725}, {2886, 1, 4}, {2886, 2, 5}, {7, 3, 5}, {0, 1441, 724}};
  for (const auto& c : cases) {
    std::vector<BYTE> data(c.n);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(0xA0 + i);
    FramePayload p;
    BuildVkdChunkPayload(p, c.offset, data.data(), c.n);
    ASSERT_EQ(p.Count, 10 + c.n) << "n " << c.n;  // an odd chunk gets no padding byte
    EXPECT_EQ(p.Payload[0] | p.Payload[1] << 8, c.lengthWord) << "n " << c.n;
    EXPECT_EQ(p.Payload[2], 0x22);
    EXPECT_EQ(p.Payload[3], 0x01);
    // Byte offsets 4 to 7 hold the chunk's file offset little-endian, and 8 and 9 hold its true
    // byte count n.
    EXPECT_EQ(static_cast<DWORD>(p.Payload[4] | p.Payload[5] << 8 | p.Payload[6] << 16 | p.Payload[7] << 24), c.offset);
    EXPECT_EQ(p.Payload[8] | p.Payload[9] << 8, c.n);
    EXPECT_EQ(std::vector<BYTE>(p.Payload + 10, p.Payload + p.Count), data);
  }
}

TEST(DownloadPayload, OlderStartRecordsFrameTheHeaderBytes) {
  BYTE raw[kVkdHeaderBytes];
  // Each header byte holds its own offset, so every expected payload byte names the header byte it
  // was copied from.
  for (int i = 0; i < kVkdHeaderBytes; ++i) raw[i] = static_cast<BYTE>(i);
  VkdHeader h;
  VkdHeaderFromBytes(raw, sizeof(raw), &h);

  FramePayload cne;
  BuildStartCneDownloadPayload(cne, h);
  ASSERT_EQ(cne.Count, 48);
  // The CNE start is 4 + 32 + 12 = 48 bytes, and its length word is (48 - 2) / 2 = 23.
  std::vector<BYTE> expected{23, 0, 0x29, 0};
  for (int i = 0x04; i <= 0x23; ++i) expected.push_back(static_cast<BYTE>(i));
  for (int i = 0x54; i <= 0x5F; ++i) expected.push_back(static_cast<BYTE>(i));
  EXPECT_EQ(Bytes(cne), expected);

  FramePayload image;
  BuildStartImageDownloadPayload(image, h);
  ASSERT_EQ(image.Count, 44);
  // The image start is 4 + 28 + 12 = 44 bytes, and its length word is (44 - 2) / 2 = 21.
  expected = {21, 0, 0x21, 0};
  for (int i = 0x08; i <= 0x23; ++i) expected.push_back(static_cast<BYTE>(i));
  for (int i = 0x34; i <= 0x3F; ++i) expected.push_back(static_cast<BYTE>(i));
  EXPECT_EQ(Bytes(image), expected);
}

}  // namespace
