#pragma once
// What the firmware tests build around the firmware object: a fresh directory for the log, the
// device layer's context with the program's string table, a scripted dialog layer, an update page
// of recording progress bars, and container files made to order.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "UiTestHooks.h"
#include "device/DeviceContext.h"
#include "device/FirmwarePage.h"
#include "device/NepItem.h"
#include "device/VkdHeader.h"
#include "localize/QVLocalize.h"

namespace nep::test {

// The update page as the firmware object sees it, with recording bars.
struct RecordingPage : CFirmwarePage {
  CRecordingProgressCtrl wait, frame, total;
  RecordingPage() {
    m_ProgressWait = &wait;
    m_ProgressFrame = &frame;
    m_ProgressTotal = &total;
  }
};

// A container: header fields and the bytes behind the header. Section contents are counting
// bytes so that every misplaced byte shows.
struct ContainerSpec {
  std::int16_t hardwareId = 2;
  std::int16_t maxHardwareRevision = 3;
  std::int32_t imageOffset = 0, imageSize = 0;
  std::int32_t cneOffset = 0, cneSize = 0;
  std::size_t fileSize = 0;  // whole file; 0: just long enough for both sections
};
std::vector<BYTE> BuildContainer(const ContainerSpec& spec);
// A container with a CNE section and an image section laid out one after the other.
ContainerSpec TwoSectionContainer(std::int32_t cneSize, std::int32_t imageSize);

// The base of every firmware test: temporary current directory, context, scripted boxes, page.
class FirmwareTestBase : public ::testing::Test {
 protected:
  FirmwareTestBase();
  ~FirmwareTestBase() override;

  // Writes a file into the test directory; gives its wide path.
  std::wstring WriteFile(const std::string& name, const std::vector<BYTE>& bytes);
  std::vector<std::string> LogLines() const;
  bool LogHas(const std::string& text) const;
  int LogCount(const std::string& text) const;
  // The boxes asked so far, as (string id of the text, type); 0 for a text of no known id. A text
  // with place holders counts whatever was inserted.
  std::vector<std::pair<UINT, UINT>> Boxes() const;

  ScopedTempDir m_Dir;
  std::unique_ptr<CQVLocalize> m_Localize;
  std::unique_ptr<CDeviceContext> m_App;
  CTestUi m_Ui;
  RecordingPage m_Page;
};

}  // namespace nep::test
