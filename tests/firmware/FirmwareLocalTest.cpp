// The firmware object where no device answers: no adapter, or no device at all. What the user sees
// (boxes, bars) and what is logged.
#include <gtest/gtest.h>

#include "FirmwareFixture.h"
#include "device/DeviceWait.h"
#include "device/NepFirmware.h"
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
    m_Fw.m_NicHandle = -1;  // nothing can be sent: every exchange fails at once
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

}  // namespace
}  // namespace nep::test
