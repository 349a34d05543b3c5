#include "device/VkdHeader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/FileAccess.h"

std::size_t VkdHeaderFromBytes(const BYTE* data, std::size_t size, VkdHeader* header) {
  std::memset(header, 0, sizeof(*header));
  const std::size_t n = std::min<std::size_t>(size, sizeof(*header));
  if (n > 0) std::memcpy(header, data, n);
  return n;
}

BOOL ReadVkdHeader(const std::wstring& path, VkdHeader* header, std::size_t* bytesRead, std::uint64_t* fileSize) {
  std::memset(header, 0, sizeof(*header));
  if (bytesRead) *bytesRead = 0;
  if (fileSize) *fileSize = 0;
  std::FILE* file = OpenFileForReading(path);
  if (!file) return FALSE;
  // The size of the file the header comes from, not of whatever the name holds a moment later.
  struct stat info {};
  if (fileSize && ::fstat(::fileno(file), &info) == 0) *fileSize = static_cast<std::uint64_t>(info.st_size);
  BYTE bytes[kVkdHeaderBytes] = {};
  const std::size_t n = std::fread(bytes, 1, sizeof(bytes), file);
  std::fclose(file);
  VkdHeaderFromBytes(bytes, n, header);
  if (bytesRead) *bytesRead = n;
  return TRUE;
}

BOOL SectionInFile(const SectionDescriptor& section, std::uint64_t fileSize) {
  if (section.Offset == 0) return TRUE;
  if (section.Offset < 0 || section.Size < 0) return FALSE;
  const std::uint64_t end = static_cast<std::uint64_t>(section.Offset) + static_cast<std::uint64_t>(section.Size);
  return end <= fileSize ? TRUE : FALSE;
}

BOOL ContainerFitsItsFile(const VkdHeader& header, std::uint64_t fileSize) {
  return (fileSize <= kMaxContainerBytes && SectionInFile(header.ImageSection, fileSize) &&
          SectionInFile(header.CneSection, fileSize))
             ? TRUE
             : FALSE;
}

BOOL IsHardwareCompatible(const VkdHeader& header, int hardwareMajor, int hardwareMinor) {
  const int id = header.HardwareId;  // widened with its sign
  const int maxRevision = header.MaxHardwareRevision;
  return (hardwareMajor == id && hardwareMinor <= maxRevision) ? TRUE : FALSE;
}

std::wstring VkdDateText(const VkdHeader& header) {
  std::wstring text;
  for (char c : header.Date) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return text;
}

namespace {
const BYTE* HeaderBytes(const VkdHeader& header) { return reinterpret_cast<const BYTE*>(&header); }
}  // namespace

void BuildStartImageDownloadData(const VkdHeader& header, BYTE out[kStartImageDownloadDataBytes]) {
  const BYTE* h = HeaderBytes(header);
  std::memcpy(out, h + 0x08, 0x24 - 0x08);                  // date .. MaxHardwareRevision: 28 bytes
  std::memcpy(out + (0x24 - 0x08), h + 0x34, 0x40 - 0x34);  // WordA, Size, WordB of the image
}

void BuildStartCneDownloadData(const VkdHeader& header, BYTE out[kStartCneDownloadDataBytes]) {
  const BYTE* h = HeaderBytes(header);
  std::memcpy(out, h + 0x04, 0x24 - 0x04);                  // 32 bytes
  std::memcpy(out + (0x24 - 0x04), h + 0x54, 0x60 - 0x54);  // WordA, Size, WordB of the CNE data
}

// A full frame takes 1450 bytes from the file but counts 1451 against the section's Size, and the
// last frame carries one byte less than what remains: this is how devices are sent a section.
BOOL OlderSectionFrames::Next(int* count) {
  if (m_LastFrameGiven) return FALSE;
  if (m_Remaining > kOlderFrameDataBytes) {
    *count = kOlderFrameDataBytes;
    m_Remaining -= kOlderFrameDataBytes + 1;
    return TRUE;
  }
  if (m_Remaining >= 1) {
    *count = m_Remaining - 1;
    m_LastFrameGiven = TRUE;
    return TRUE;
  }
  return FALSE;
}

std::int64_t OlderSectionByteCount(std::int32_t size) {
  if (size <= 0) return 0;
  const std::int64_t full = size / (kOlderFrameDataBytes + 1);
  const std::int64_t rest = size % (kOlderFrameDataBytes + 1);
  return full * kOlderFrameDataBytes + (rest >= 1 ? rest - 1 : 0);
}

BOOL OlderSectionInFile(const SectionDescriptor& section, std::int64_t fileSize) {
  const std::int64_t count = OlderSectionByteCount(section.Size);
  if (count == 0) return TRUE;
  const std::int64_t start = static_cast<std::int64_t>(section.Offset) + 1;
  return (start >= 0 && start + count <= fileSize) ? TRUE : FALSE;
}
