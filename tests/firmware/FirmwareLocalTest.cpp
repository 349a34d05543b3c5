// The firmware object where no device answers: no adapter, or no device at all. What the user sees
// (boxes, bars) and what is logged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>

#include "FirmwareFixture.h"
#include "NetNs.h"
#include "device/DeviceWait.h"
#include "device/NepFirmware.h"
#include "platform/base/TextConv.h"
#include "platform/ui/WinUser.h"

namespace nep::test {
namespace {

class FirmwareLocal : public FirmwareTestBase {
 protected:
  FirmwareLocal() {
    m_Device.MAC = L"020000000002";
    m_Device.NicName = L"[none] no such adapter";
    m_Device.HardwareMajor = 2;
    m_Device.HardwareMinor = 1;
    m_Fw.m_SelectedNep = &m_Device;
    m_Fw.m_Page = &m_Page;
    m_Fw.m_NicHandle = -1;  // nothing can be sent: every exchange fails
  }
  CNepItem m_Device;
  CNepFirmware m_Fw;
};

TEST_F(FirmwareLocal, PerformDownloadWithoutDeviceKeepsTheLastResult) {
  m_Fw.m_SelectedNep = nullptr;
  m_Fw.m_Result = TRUE;
  EXPECT_EQ(m_Fw.PerformDownload(WriteFile("a.vkd", BuildContainer(TwoSectionContainer(100, 100)))), FALSE);
  EXPECT_EQ(m_Fw.m_Result, TRUE);
  EXPECT_TRUE(m_Ui.Boxes().empty());
}

TEST_F(FirmwareLocal, InitWithoutDeviceOpensNothing) {
  m_Fw.m_NicOpened = TRUE;
  m_Fw.m_NicHandle = 5;
  m_Fw.Init(nullptr, &m_Page);
  EXPECT_EQ(m_Fw.m_SelectedNep, nullptr);
  EXPECT_EQ(m_Fw.m_Page, &m_Page);
  EXPECT_EQ(m_Fw.m_NicOpened, TRUE);
  EXPECT_EQ(m_Fw.m_NicHandle, 5);
  EXPECT_TRUE(LogHas("ERR  CNepFirmware::Init, No NEP Selected"));
}

TEST_F(FirmwareLocal, InitWithAnAdapterThatCannotBeOpenedSaysSo) {
  m_Fw.Init(&m_Device, &m_Page);
  EXPECT_EQ(m_Fw.m_NicHandle, -1);
  EXPECT_EQ(m_Fw.m_NicOpened, FALSE);
  const auto boxes = m_Ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, L"Failed to open the network adapter: [none] no such adapter");
  EXPECT_EQ(boxes[0].Type, MB_ICONHAND | MB_OK);
  EXPECT_TRUE(LogHas("Init: OpenNdisDeviceByDesc failed to open NIC [none] no such adapter"));
}

TEST_F(FirmwareLocal, CommandsThatNeedNoExchange) {
  m_Device.DownloadMode = TRUE;
  EXPECT_EQ(m_Fw.SetNepInDownloadMode(), TRUE);
  m_Device.DownloadMode = FALSE;
  EXPECT_EQ(m_Fw.SendStartImage(), FALSE);
  EXPECT_TRUE(LogHas("WRN  SendStartImage: the image is already started!"));
  EXPECT_FALSE(LogHas("SendDownloadFrame") || LogHas("SendEx"));
  EXPECT_TRUE(m_Ui.Boxes().empty());
}

TEST_F(FirmwareLocal, DeviceWaitWithoutAdapterLeavesTheBarAlone) {
  EXPECT_EQ(WaitForBoot(&m_Page.wait, &m_Device, -1, 40000, TRUE, FALSE), FALSE);
  EXPECT_TRUE(m_Page.wait.Calls().empty());
  EXPECT_TRUE(LogHas("ERR  WaitForBoot: failed to get NIC handle!"));
  EXPECT_EQ(IsTargetV16DownloadCompatible(&m_Device, -1), FALSE);
  EXPECT_TRUE(LogHas("ERR  IsTargetV16DownloadCompatible: failed to get NIC handle!"));
}

// The overall bar of the older protocol counts the sections it will send in 1450-byte units plus
// two; the first start record that fails shows the range and the two retry questions.
TEST_F(FirmwareLocal, OlderProtocolOverallRange) {
  struct Case {
    BOOL skipCne;
    int upper;
    UINT firstQuestion;
  } cases[] = {{FALSE, 112, IDS_RETRY_INITIATE_DOWNLOAD}, {TRUE, 102, IDS_RETRY_INITIATE_DOWNLOAD}};
  const auto path = WriteFile("ranges.vkd", BuildContainer(TwoSectionContainer(14500, 145000)));
  int asked = 0;
  for (const auto& c : cases) {
    m_Page.total.Clear();
    m_Fw.m_SkipCne = c.skipCne;
    m_Ui.Answer({IDCANCEL, IDCANCEL});
    EXPECT_EQ(m_Fw.SendImage(path), FALSE);
    const auto calls = m_Page.total.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], (ProgressCall{PBM_SETRANGE32, 0, c.upper})) << "skip " << c.skipCne;
    EXPECT_EQ(calls[1], (ProgressCall{PBM_SETPOS, 0, 0}));
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), asked + 2u);
    EXPECT_EQ(boxes[asked], std::make_pair(c.firstQuestion, MB_RETRYCANCEL | MB_ICONEXCLAMATION));
    EXPECT_EQ(boxes[asked + 1], std::make_pair(IDS_RETRY_UPLOAD, MB_RETRYCANCEL | MB_ICONEXCLAMATION));
    asked += 2;
    // The start record's bar counts its 20 attempts.
    EXPECT_EQ(m_Page.frame.Positions().back(), 20);
  }
  EXPECT_EQ(m_Ui.Boxes()[0].Text, L"Error to initiate download. Do you want to retry ?");
  EXPECT_EQ(m_Ui.Boxes()[1].Text, L"Error during uploading the image. Do you want to retry?");
}

// A container with only a CNE section, the CNE data left out: the older protocol has nothing to
// send, which counts as done.
TEST_F(FirmwareLocal, OlderProtocolWithNothingToSend) {
  ContainerSpec spec;
  spec.cneOffset = kVkdHeaderBytes;
  spec.cneSize = 3000;
  m_Fw.m_SkipCne = TRUE;
  EXPECT_EQ(m_Fw.SendImage(WriteFile("cne-only.vkd", BuildContainer(spec))), TRUE);
  EXPECT_EQ(m_Page.total.Calls(), (std::vector<ProgressCall>{{PBM_SETRANGE32, 0, 2}, {PBM_SETPOS, 0, 0}}));
  EXPECT_TRUE(m_Page.frame.Calls().empty());
  EXPECT_FALSE(LogHas("SendDownloadFrame") || LogHas("SendEx"));
  EXPECT_TRUE(m_Ui.Boxes().empty());
}

// The V16 overall bar counts the file in 1450-byte units and is left alone below one unit. The start
// record goes out (and fails here) only after the range is set.
TEST_F(FirmwareLocal, V16OverallRange) {
  struct Case {
    std::size_t size;
    int upper;  // -1: the range is left as it was
  } cases[] = {{1000, -1}, {1449, -1}, {1450, 1}, {2885, 1}, {145000, 100}};
  for (const auto& c : cases) {
    ContainerSpec spec;
    spec.imageOffset = kVkdHeaderBytes;
    spec.fileSize = c.size;
    const auto path = WriteFile("v16.vkd", BuildContainer(spec));
    m_Page.total.Clear();
    m_Ui.Answer(IDCANCEL);
    EXPECT_EQ(m_Fw.PerformDownload_V16(path), FALSE);
    const auto calls = m_Page.total.Calls();
    if (c.upper < 0) {
      EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const ProgressCall& call) {
        return call.Message == PBM_SETRANGE32;
      })) << c.size;
    } else {
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls[0], (ProgressCall{PBM_SETRANGE32, 0, c.upper})) << c.size;
    }
    EXPECT_EQ(Boxes().back(), std::make_pair(IDS_RETRY_UPLOAD, MB_RETRYCANCEL | MB_ICONEXCLAMATION));
  }
  EXPECT_EQ(LogCount("SendImage: user initiated a retry"), 0);
}

// A container of 2 GiB or more (under 4 GiB): its size as a signed number is negative. The V16
// protocol announces no such size (box 4021, no start record, the overall bar's range left alone)
// and does not read it. A transfer of no bytes at all, called on its own, ends in its first pass.
TEST_F(FirmwareLocal, V16ContainerOfTwoGiBIsNeverAnnounced) {
  ContainerFile nothing;
  EXPECT_EQ(m_Fw.SendImage_V16(nothing), FALSE);
  EXPECT_TRUE(
      LogHas("WRN  SendImage_V16: remaining_data bug encountered.  Fixed now.  remaining image download length=0"));
  EXPECT_TRUE(LogHas("SendImage_V16: command.SendDownloadFrame failed!"));
  EXPECT_FALSE(LogHas("SendDownloadFrame: about to send"));

  const std::string big = m_Dir.File("big.vkd");
  WriteFile("big.vkd", BuildContainer(TwoSectionContainer(100, 100)));
  std::error_code error;
  std::filesystem::resize_file(big, (std::uintmax_t{1} << 31) + 5, error);
  if (error) NEP_SKIP_UNLESS_CI("no sparse file of 2 GiB here: " << error.message());
  EXPECT_EQ(m_Fw.PerformDownload_V16(Utf8ToWide(big)), FALSE);
  EXPECT_FALSE(LogHas("waaay to large"));
  EXPECT_TRUE(LogHas("ERR  PerformDownload_V16: the size of " + big + " is too large to announce (2147483653 bytes)!"));
  EXPECT_FALSE(LogHas("SendDownloadFrame: about to send"));
  EXPECT_TRUE(m_Page.total.Calls().empty());
  EXPECT_EQ(Boxes(), (std::vector<std::pair<UINT, UINT>>{{IDS_DATA_FILE_NOT_VALID, MB_ICONHAND | MB_OK}}));
  std::filesystem::remove(big);
}

// Containers the protocols refuse before any frame: gone since the sequence read them (box 4021,
// never a start record with a size of all ones), empty, or of 4 GiB and more (box 4021).
TEST_F(FirmwareLocal, ProtocolsRefuseBeforeAnyFrame) {
  const auto missing = Utf8ToWide(m_Dir.File("gone.vkd"));
  EXPECT_EQ(m_Fw.PerformDownload_V16(missing), FALSE);
  EXPECT_TRUE(LogHas("ERR  PerformDownload_V16: the file"));
  EXPECT_EQ(m_Fw.SendImage(missing), FALSE);
  EXPECT_TRUE(LogHas("ERR  SendImage: the file"));
  EXPECT_EQ(Boxes(), (std::vector<std::pair<UINT, UINT>>{{IDS_DATA_FILE_NOT_VALID, MB_ICONHAND | MB_OK},
                                                         {IDS_DATA_FILE_NOT_VALID, MB_ICONHAND | MB_OK}}));

  EXPECT_EQ(m_Fw.PerformDownload_V16(WriteFile("empty.vkd", {})), FALSE);
  EXPECT_TRUE(LogHas("ERR  PerformDownload_V16: the size of " + m_Dir.File("empty.vkd") + " is 0."));

  const std::string huge = m_Dir.File("huge.vkd");
  WriteFile("huge.vkd", BuildContainer(TwoSectionContainer(100, 100)));
  std::error_code error;
  std::filesystem::resize_file(huge, (std::uintmax_t{1} << 32) + 5, error);
  if (!error) {
    EXPECT_EQ(m_Fw.PerformDownload_V16(Utf8ToWide(huge)), FALSE);
    EXPECT_TRUE(LogHas("ERR  PerformDownload_V16: the size of " + huge + " is waaay to large!  (size > 1 * 4GB)"));
    EXPECT_EQ(Boxes().back(), std::make_pair(IDS_DATA_FILE_NOT_VALID, MB_ICONHAND | MB_OK));
    std::filesystem::remove(huge);
  }
  EXPECT_EQ(m_Ui.Boxes().size(), error ? 2u : 3u);
  EXPECT_FALSE(LogHas("SendDownloadFrame"));
  EXPECT_TRUE(m_Page.total.Calls().empty());
}

// The older protocol, called on its own, holds the sections it sends against the file as well:
// one that runs past the end is refused (box 4021) before its start record.
TEST_F(FirmwareLocal, OlderProtocolRefusesASectionPastTheEnd) {
  ContainerSpec spec = TwoSectionContainer(100, 5000);
  spec.fileSize = spec.imageOffset + 4000;
  EXPECT_EQ(m_Fw.SendImage(WriteFile("cut.vkd", BuildContainer(spec))), FALSE);
  EXPECT_TRUE(
      LogHas("ERR  SendImage: the image section (offset 212, size 5000) does not lie in the file (4212 bytes)."));
  EXPECT_EQ(Boxes(), (std::vector<std::pair<UINT, UINT>>{{IDS_DATA_FILE_NOT_VALID, MB_ICONHAND | MB_OK}}));
  EXPECT_FALSE(LogHas("SendDownloadFrame"));
}

// A container must be a regular file: opening a FIFO for reading waits for a writer, and none comes
// here. Every read of the download refuses it at once, with box 4021: the sequence's and each
// protocol's own, before any frame.
TEST_F(FirmwareLocal, FifoAsContainerIsRefusedAtOnce) {
  const std::string fifo = m_Dir.File("pipe.vkd");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::wstring path = Utf8ToWide(fifo);
  struct Results {
    BOOL sequence, older, v16;
  };
  auto work = std::async(std::launch::async, [&] {
    return Results{m_Fw.PerformDownload(path), m_Fw.SendImage(path), m_Fw.PerformDownload_V16(path)};
  });
  // Should a read block all the same, a writer that comes and goes lets it on, so that the test
  // fails instead of hanging.
  bool blocked = false;
  while (work.wait_for(std::chrono::seconds(blocked ? 1 : 30)) != std::future_status::ready) {
    blocked = true;
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  const Results r = work.get();
  ASSERT_FALSE(blocked) << "a read of the container waited in open for a writer";
  EXPECT_EQ(r.sequence, FALSE);
  EXPECT_EQ(m_Fw.m_Result, FALSE);
  EXPECT_EQ(r.older, FALSE);
  EXPECT_EQ(r.v16, FALSE);
  EXPECT_EQ(Boxes(), (std::vector<std::pair<UINT, UINT>>{{IDS_DATA_FILE_NOT_VALID, MB_ICONHAND | MB_OK},
                                                         {IDS_DATA_FILE_NOT_VALID, MB_ICONHAND | MB_OK},
                                                         {IDS_DATA_FILE_NOT_VALID, MB_ICONHAND | MB_OK}}));
  EXPECT_TRUE(LogHas("ERR  PerformDownload: the file " + fifo + " cannot be opened."));
  EXPECT_TRUE(LogHas("ERR  SendImage: the file " + fifo + " cannot be opened."));
  EXPECT_TRUE(LogHas("ERR  PerformDownload_V16: the file " + fifo + " cannot be opened."));
  EXPECT_FALSE(LogHas("SetNepInDownloadMode") || LogHas("SendDownloadFrame: about to send"));
}

}  // namespace
}  // namespace nep::test
