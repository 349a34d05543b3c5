// The container header as the download reads it: field offsets, the bytes of the older protocol's
// start records, the hardware rule, short and missing files, and the older protocol's frame rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <utility>
#include <vector>

#include "device/FileAccess.h"
#include "device/VkdHeader.h"

namespace {

std::vector<BYTE> CountingBytes(std::size_t n) {
  std::vector<BYTE> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<BYTE>(i);
  return bytes;
}

void PutLe32(std::vector<BYTE>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}

// The frames the sender takes for a section of this Size.
struct SentFrames {
  std::vector<int> lengths;
  bool lastFrame = false;
};
SentFrames FramesOf(std::int32_t size) {
  SentFrames sent;
  OlderSectionFrames frames(size);
  int count = 0;
  while (frames.Next(&count)) sent.lengths.push_back(count);
  sent.lastFrame = frames.HadLastFrame() != FALSE;
  EXPECT_EQ(frames.Next(&count), FALSE) << "Size " << size << ": a frame after the end";
  return sent;
}

TEST(VkdHeader, FieldsSitAtTheirOffsets) {
  std::vector<BYTE> b(kVkdHeaderBytes, 0);
  const char date[] = "20070315";
  std::copy(date, date + 8, b.begin() + 0x08);
  PutLe32(b, 0x18, 3);
  PutLe32(b, 0x1C, 17);
  b[0x20] = 0x02;
  b[0x21] = 0x00;  // HardwareId 2
  b[0x22] = 0xFF;
  b[0x23] = 0xFF;          // MaxHardwareRevision -1
  PutLe32(b, 0x30, 0x60);  // image Offset
  PutLe32(b, 0x34, 0xA1A2A3A4);
  PutLe32(b, 0x38, 145000);
  PutLe32(b, 0x3C, 0xB1B2B3B4);
  PutLe32(b, 0x50, 0xFFFFFFFF);  // CNE Offset -1
  PutLe32(b, 0x58, 0x80000000);  // CNE Size: most negative

  VkdHeader h;
  ASSERT_EQ(VkdHeaderFromBytes(b.data(), b.size(), &h), 96u);
  EXPECT_EQ(VkdDateText(h), L"20070315");
  EXPECT_EQ(h.SoftwareVersionMajor, 3);
  EXPECT_EQ(h.SoftwareVersionMinor, 17);
  EXPECT_EQ(h.HardwareId, 2);
  EXPECT_EQ(h.MaxHardwareRevision, -1);
  EXPECT_EQ(h.ImageSection.Offset, 0x60);
  EXPECT_EQ(h.ImageSection.WordA, 0xA1A2A3A4u);
  EXPECT_EQ(h.ImageSection.Size, 145000);
  EXPECT_EQ(h.ImageSection.WordB, 0xB1B2B3B4u);
  EXPECT_EQ(h.CneSection.Offset, -1);
  EXPECT_EQ(h.CneSection.Size, INT32_MIN);
}

TEST(VkdHeader, StartRecordsCarryTheHeaderBytesInOrder) {
  const auto b = CountingBytes(kVkdHeaderBytes);
  VkdHeader h;
  VkdHeaderFromBytes(b.data(), b.size(), &h);

  BYTE image[kStartImageDownloadDataBytes];
  BuildStartImageDownloadData(h, image);
  std::vector<BYTE> expected;
  for (int i = 0x08; i <= 0x23; ++i) expected.push_back(static_cast<BYTE>(i));
  for (int i = 0x34; i <= 0x3F; ++i) expected.push_back(static_cast<BYTE>(i));
  EXPECT_EQ(std::vector<BYTE>(image, image + sizeof(image)), expected);

  BYTE cne[kStartCneDownloadDataBytes];
  BuildStartCneDownloadData(h, cne);
  expected.clear();
  for (int i = 0x04; i <= 0x23; ++i) expected.push_back(static_cast<BYTE>(i));
  for (int i = 0x54; i <= 0x5F; ++i) expected.push_back(static_cast<BYTE>(i));
  EXPECT_EQ(std::vector<BYTE>(cne, cne + sizeof(cne)), expected);
}

TEST(VkdHeader, HardwareRule) {
  struct Case {
    std::int16_t id, maxRevision;
    int major, minor;
    BOOL fits;
  } cases[] =
      {
          {2, 3, 2, 0, TRUE},        {2, 3, 2, 3, TRUE},  {2, 3, 2, 4, FALSE},  {2, 3, 3, 0, FALSE},
          {2, 3, 1, 0, FALSE},       {2, 3, 2, -1, TRUE}, {2, -1, 2, 0, FALSE}, {2, -1, 2, 5, FALSE},
          {-1, 0, -1, -1, TRUE},  // a device that reported nothing meets an id of 0xFFFF
          {-1, 0, 0xFFFF, 0, FALSE},
      };
  for (const auto& c : cases) {
    VkdHeader h{};
    h.HardwareId = c.id;
    h.MaxHardwareRevision = c.maxRevision;
    EXPECT_EQ(IsHardwareCompatible(h, c.major, c.minor), c.fits)
        << "id " << c.id << " max " << c.maxRevision << " device " << c.major << "." << c.minor;
  }
}

TEST(VkdHeader, ReaderTakesTheFirst96BytesAndZeroFillsAShortFile) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vkdhdr_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                    std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto full = dir / "full.vkd";
  const auto shortFile = dir / "short.vkd";
  {
    const auto b = CountingBytes(300);
    std::ofstream(full, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    std::ofstream(shortFile, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), 40);
  }
  VkdHeader h;
  std::size_t n = 0;
  ASSERT_EQ(ReadVkdHeader(full.wstring(), &h, &n), TRUE);
  EXPECT_EQ(n, 96u);
  EXPECT_EQ(h.CneSection.WordB, 0x5F5E5D5Cu);

  ASSERT_EQ(ReadVkdHeader(shortFile.wstring(), &h, &n), TRUE);
  EXPECT_EQ(n, 40u);
  EXPECT_EQ(h.HardwareId, 0x2120);
  EXPECT_EQ(h.ImageSection.Offset, 0);  // beyond the file: zero
  EXPECT_EQ(h.CneSection.Offset, 0);

  EXPECT_EQ(ReadVkdHeader((dir / "missing.vkd").wstring(), &h, &n), FALSE);
  EXPECT_EQ(n, 0u);

  // The size of the file the header came from, 0 for none.
  std::uint64_t size = 7;
  ASSERT_EQ(ReadVkdHeader(full.wstring(), &h, nullptr, &size), TRUE);
  EXPECT_EQ(size, 300u);
  ASSERT_EQ(ReadVkdHeader(shortFile.wstring(), &h, &n, &size), TRUE);
  EXPECT_EQ(size, 40u);
  EXPECT_EQ(ReadVkdHeader((dir / "missing.vkd").wstring(), &h, &n, &size), FALSE);
  EXPECT_EQ(size, 0u);
  std::filesystem::remove_all(dir);
}

// A container read for an update: the whole file, however it changes afterwards; a file above the
// limit only as far as its head (its size still told); nothing for one that cannot be opened.
TEST(VkdHeader, ContainerReadOnceForAnUpdate) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vkdread_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                    std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "c.vkd";
  const auto b = CountingBytes(5000);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());

  ContainerFile c;
  ASSERT_EQ(ReadContainerFile(file.wstring(), 5000, 96, &c), TRUE);
  EXPECT_EQ(c.Path, file.wstring());
  EXPECT_EQ(c.FileSize, 5000u);
  EXPECT_TRUE(c.Whole());
  EXPECT_EQ(c.Bytes, b);
  std::filesystem::resize_file(file, 100);
  EXPECT_EQ(c.Bytes, b);

  std::filesystem::resize_file(file, 5001);
  ASSERT_EQ(ReadContainerFile(file.wstring(), 5000, 96, &c), TRUE);
  EXPECT_EQ(c.FileSize, 5001u);
  EXPECT_FALSE(c.Whole());
  EXPECT_EQ(c.Bytes, std::vector<BYTE>(b.begin(), b.begin() + 96));

  ASSERT_EQ(ReadContainerFile(file.wstring(), 4000, 0, &c), TRUE);
  EXPECT_TRUE(c.Bytes.empty());
  EXPECT_FALSE(c.Whole());

  // A file that ends before its size (as a file changing under the read does; a kernel's
  // attribute file does so always) is refused whole, not taken as far as it went.
  std::error_code noSys;
  const auto claimed = std::filesystem::file_size("/sys/class/net/lo/address", noSys);
  if (!noSys && claimed > 100) {
    EXPECT_EQ(ReadContainerFile(L"/sys/class/net/lo/address", 5000, 96, &c), FALSE);
    EXPECT_TRUE(c.Bytes.empty());
  }

  EXPECT_EQ(ReadContainerFile((dir / "missing.vkd").wstring(), 5000, 96, &c), FALSE);
  EXPECT_EQ(c.FileSize, 0u);
  EXPECT_TRUE(c.Bytes.empty());
  std::filesystem::remove_all(dir);
}

// A section lies in its file when it ends at the file's end at the latest; an absent one always
// does, a negative offset or size never. A container fits its file when both sections do and the
// file is below 2 GiB (what a start record can announce as a signed 32-bit size).
TEST(VkdHeader, SectionsAndSizeHeldAgainstTheFile) {
  struct Case {
    std::int32_t offset, size;
    std::uint64_t file;
    BOOL in;
  } cases[] = {
      {0, 5000, 10, TRUE},                                   // absent
      {96, 904, 1000, TRUE},                                 // ends with the file
      {96, 905, 1000, FALSE},                                // one byte past it
      {96, 0, 96, TRUE},                                     // empty, at the end
      {1000, 0, 999, FALSE},                                 // empty, past the end
      {-4, 2, 1000, FALSE},                                  // negative offset
      {96, -1, 1000, FALSE},                                 // negative size
      {INT32_MAX, INT32_MAX, std::uint64_t{1} << 32, TRUE},  // no overflow in the sum
      {INT32_MAX, INT32_MAX, (std::uint64_t{1} << 32) - 3, FALSE},
  };
  for (const auto& c : cases) {
    SectionDescriptor section{c.offset, 0, c.size, 0};
    EXPECT_EQ(SectionInFile(section, c.file), c.in) << c.offset << "+" << c.size << " in " << c.file;
    VkdHeader h{};
    h.ImageSection = section;
    h.CneSection = SectionDescriptor{0, 0, 4, 0};  // absent
    EXPECT_EQ(ContainerFitsItsFile(h, c.file), c.in && c.file <= kMaxContainerBytes) << c.offset << "+" << c.size;
    std::swap(h.ImageSection, h.CneSection);
    EXPECT_EQ(ContainerFitsItsFile(h, c.file), c.in && c.file <= kMaxContainerBytes) << "as CNE section";
  }
  VkdHeader h{};
  h.ImageSection = SectionDescriptor{96, 0, 100, 0};
  EXPECT_EQ(ContainerFitsItsFile(h, kMaxContainerBytes), TRUE);
  EXPECT_EQ(ContainerFitsItsFile(h, kMaxContainerBytes + 1), FALSE);
  EXPECT_EQ(kMaxContainerBytes, 0x7FFFFFFFu);
}

// Only a regular file is read as a container; a link to one is followed. A directory or a device
// node (which may block or act when opened) is "cannot be opened". The FIFO is the firmware tests'.
TEST(VkdHeader, ReaderTakesRegularFilesOnly) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vkdreg_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                    std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto b = CountingBytes(300);
  std::ofstream(dir / "real.vkd", std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  std::filesystem::create_symlink(dir / "real.vkd", dir / "link.vkd");
  std::filesystem::create_directory(dir / "folder.vkd");
  const struct {
    std::filesystem::path path;
    BOOL read;
  } cases[] = {{dir / "link.vkd", TRUE}, {dir / "folder.vkd", FALSE}, {"/dev/null", FALSE}};
  for (const auto& c : cases) {
    VkdHeader h;
    std::size_t n = 7;
    EXPECT_EQ(ReadVkdHeader(c.path.wstring(), &h, &n), c.read) << c.path;
    EXPECT_EQ(n, c.read ? 96u : 0u) << c.path;
  }
  std::filesystem::remove_all(dir);
}

TEST(VkdHeader, OlderProtocolFrameRule) {
  struct Case {
    std::int32_t size;
    std::vector<int> frames;
    bool lastFrame;
  } cases[] = {
      {100, {99}, true},
      {1451, {1450}, false},
      {1452, {1450, 0}, true},
      {3000, {1450, 1450, 97}, true},
      {1, {0}, true},
      {0, {}, false},
      {-7, {}, false},
      {1450, {1449}, true},
      {2902, {1450, 1450}, false},
      {2903, {1450, 1450, 0}, true},
  };
  for (const auto& c : cases) {
    const SentFrames sent = FramesOf(c.size);
    EXPECT_EQ(sent.lengths, c.frames) << "Size " << c.size;
    EXPECT_EQ(sent.lastFrame, c.lastFrame) << "Size " << c.size;
  }
  // The byte count (Size - k - 1 when a last frame exists) matches the frames for every size.
  for (std::int32_t size = -3; size < 9000; ++size) {
    const auto frames = FramesOf(size).lengths;
    ASSERT_EQ(OlderSectionByteCount(size), std::accumulate(frames.begin(), frames.end(), 0LL)) << "Size " << size;
  }
  EXPECT_EQ(OlderSectionByteCount(INT32_MAX),
            std::int64_t{INT32_MAX} / 1451 * 1450 + std::int64_t{INT32_MAX} % 1451 - 1);
}

}  // namespace
