/*
 * Builds container files byte by byte and the base fixture shared by the firmware tests.
 * BuildContainer fills a buffer with counting bytes and writes little-endian header fields over
 * them, and TwoSectionContainer supplies the layout it turns into bytes. The fixture builds the
 * string table before the device context that takes it, tears them down in reverse, and reads back
 * what the code under test logged to the test directory. Boxes maps each dialog the scripted UI
 * recorded back to the string id whose text it shows.
 */
#include "FirmwareFixture.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "device/NepFirmware.h"
#include "platform/base/TextConv.h"
#include "trace/QVDebug.h"

namespace nep::test {

namespace {
// Writes v as four little-endian bytes starting at at; there is no bounds check, so callers keep
// at + 4 within b.
void PutLe32(std::vector<BYTE>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}
void PutLe16(std::vector<BYTE>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<BYTE>(v & 0xFF);
  b[at + 1] = static_cast<BYTE>(v >> 8);
}
}  // namespace

// With fileSize 0 the size reaches one byte past the end of each present section. For
// TwoSectionContainer(100, 100) that gives max(96, 96 + 1 + 100, 212 + 1 + 100) = 313 bytes.
std::vector<BYTE> BuildContainer(const ContainerSpec& s) {
  std::size_t size = s.fileSize;
  if (size == 0) {
    size = kVkdHeaderBytes;
    if (s.imageOffset > 0)
      size = std::max<std::size_t>(size, std::size_t(s.imageOffset) + 1 + std::max(s.imageSize, 0));
    if (s.cneOffset > 0) size = std::max<std::size_t>(size, std::size_t(s.cneOffset) + 1 + std::max(s.cneSize, 0));
  }
  std::vector<BYTE> b(size);
  // Counting bytes everywhere (a prime step, so no two nearby runs look alike), then the header.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<BYTE>((i * 7 + i / 251) & 0xFF);
  // A fileSize shorter than the header leaves only counting bytes, with no header fields written.
  if (b.size() >= kVkdHeaderBytes) {
    const char date[] = "20070315";
    std::memcpy(&b[0x08], date, 8);
    PutLe32(b, 0x18, 2);
    PutLe32(b, 0x1C, 7);
    PutLe16(b, 0x20, static_cast<std::uint16_t>(s.hardwareId));
    PutLe16(b, 0x22, static_cast<std::uint16_t>(s.maxHardwareRevision));
    PutLe32(b, 0x30, static_cast<std::uint32_t>(s.imageOffset));
    PutLe32(b, 0x38, static_cast<std::uint32_t>(s.imageSize));
    PutLe32(b, 0x50, static_cast<std::uint32_t>(s.cneOffset));
    PutLe32(b, 0x58, static_cast<std::uint32_t>(s.cneSize));
  }
  return b;
}

ContainerSpec TwoSectionContainer(std::int32_t cneSize, std::int32_t imageSize) {
  ContainerSpec s;
  s.cneOffset = kVkdHeaderBytes;
  s.cneSize = cneSize;
  // A 16-byte gap follows the CNE section, so with a cneSize of 100 the image starts at 96 + 100 +
  // 16 = 212.
  s.imageOffset = kVkdHeaderBytes + cneSize + 16;
  s.imageSize = imageSize;
  return s;
}

FirmwareTestBase::FirmwareTestBase() {
  LocalizeSetup setup;
  setup.ModuleDir = Utf8ToWide(m_Dir.path());
  setup.RegisterFileType = false;
  m_Localize = std::make_unique<CQVLocalize>(setup);
  // The context is built from *m_Localize, so the string table must exist first.
  m_App = std::make_unique<CDeviceContext>(*m_Localize);
  // Every level reaches the log, so the tests see the warnings and details too.
  QVDebugSetVerboseLevel(7);
}

FirmwareTestBase::~FirmwareTestBase() {
  // The context goes first because it refers to the string table.
  m_App.reset();
  m_Localize.reset();
}

std::wstring FirmwareTestBase::WriteFile(const std::string& name, const std::vector<BYTE>& bytes) {
  const std::string path = m_Dir.File(name);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // its path is returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return NativeToFileName(path);
}

std::vector<std::string> FirmwareTestBase::LogLines() const { return ReadLogLines(m_Dir.File("NEPI.Log")); }

bool FirmwareTestBase::LogHas(const std::string& text) const { return LogCount(text) > 0; }

int FirmwareTestBase::LogCount(const std::string& text) const {
  int n = 0;
  for (const auto& line : LogLines())
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

namespace {
// Whether a box shows this text of the string table: its fixed parts in order, the first one at
// the start, whatever was inserted for its place holders ("%1" to "%9") and behind it.
bool ShowsText(const std::wstring& box, const std::wstring& text) {
  std::vector<std::wstring> parts(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only "%" followed by a digit from 1 to 9 splits the text; "%%" and "%0" stay literal.
    if (text[i] == L'%' && i + 1 < text.size() && text[i + 1] >= L'1' && text[i + 1] <= L'9') {
      parts.emplace_back();
      ++i;
    } else {
      parts.back() += text[i];
    }
  }
  if (box.rfind(parts[0], 0) != 0) return false;
  std::size_t at = parts[0].size();
  for (std::size_t i = 1; i < parts.size(); ++i) {
    // Each later part must appear after the previous match, so the parts have to occur in order.
    at = box.find(parts[i], at);
    if (at == std::wstring::npos) return false;
    at += parts[i].size();
  }
  return true;
}
}  // namespace

std::vector<std::pair<UINT, UINT>> FirmwareTestBase::Boxes() const {
  static const UINT kIds[] = {IDS_FAILED_OPEN_NIC,
                              IDS_DATA_FILE_NOT_VALID,
                              IDS_CANNOT_SET_DOWNLOAD_MODE,
                              IDS_RETRY_INITIATE_DOWNLOAD,
                              IDS_RETRY_UPLOAD,
                              IDS_LOST_NEP,
                              IDS_RETRY_START_IMAGE,
                              IDS_DEVICE_BUSY,
                              IDS_UPDATE_UNGUARDED,
                              IDS_FIRMWARE_NOT_UPDATED,
                              IDS_STILL_IN_DOWNLOAD_MODE,
                              IDS_RESTART_UNCHECKED};
  std::vector<std::pair<UINT, UINT>> out;
  for (const auto& box : m_Ui.Boxes()) {
    UINT id = 0;
    for (UINT candidate : kIds) {
      const std::wstring text = LoadText(candidate);
      // A text that loads empty is skipped. When several texts match, the one later in kIds wins.
      if (!text.empty() && ShowsText(box.Text, text)) id = candidate;
    }
    out.emplace_back(id, box.Type);
  }
  return out;
}

}  // namespace nep::test
