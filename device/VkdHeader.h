#pragma once
// The firmware container header: the first 96 bytes of a *.vkd file. No magic, version or checksum
// of the file is checked anywhere; the header only describes the firmware and locates its two
// sections. All multi-byte numbers are little-endian, as on every host this builds for.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/WinTypes.h"

static_assert(std::endian::native == std::endian::little,
              "the container header is read by copying its little-endian bytes");

constexpr int kVkdHeaderBytes = 96;

// Data bytes of the two start records of the older download protocol.
constexpr int kStartImageDownloadDataBytes = 40;
constexpr int kStartCneDownloadDataBytes = 44;

// Payload bytes of one raw data frame of the older download protocol.
constexpr int kOlderFrameDataBytes = 1450;

struct SectionDescriptor {
  std::int32_t Offset;  // position of the section in the file; 0: the container has no such section
  std::uint32_t WordA;  // copied into the section's start record
  std::int32_t Size;    // length as the older protocol counts it
  std::uint32_t WordB;  // copied into the section's start record
};
static_assert(sizeof(SectionDescriptor) == 16);

struct VkdHeader {
  BYTE Unused00[4];
  BYTE Copied04[4];  // CNE start record only
  char Date[8];      // YYYYMMDD, no terminator
  BYTE Copied10[8];  // both start records
  std::int32_t SoftwareVersionMajor;
  std::int32_t SoftwareVersionMinor;
  std::int16_t HardwareId;
  std::int16_t MaxHardwareRevision;
  BYTE Unused24[12];
  SectionDescriptor ImageSection;
  BYTE Unused40[16];
  SectionDescriptor CneSection;
};
static_assert(sizeof(VkdHeader) == kVkdHeaderBytes);
static_assert(offsetof(VkdHeader, Date) == 0x08);
static_assert(offsetof(VkdHeader, SoftwareVersionMajor) == 0x18);
static_assert(offsetof(VkdHeader, SoftwareVersionMinor) == 0x1C);
static_assert(offsetof(VkdHeader, HardwareId) == 0x20);
static_assert(offsetof(VkdHeader, MaxHardwareRevision) == 0x22);
static_assert(offsetof(VkdHeader, ImageSection) == 0x30);
static_assert(offsetof(VkdHeader, CneSection) == 0x50);

// Takes the header from the first bytes of a container. Bytes that a short container does not hold
// read as 0. Returns how many header bytes the data held (at most 96).
std::size_t VkdHeaderFromBytes(const BYTE* data, std::size_t size, VkdHeader* header);

// Every reader reads the header the same way: open the file for reading in binary mode, read its
// first 96 bytes, close it. FALSE when the file cannot be opened (the header is then all zeros).
// bytesRead (optional) tells how many header bytes the file held; missing bytes read as 0.
// fileSize (optional) is the size of the file opened, 0 when it cannot be opened.
BOOL ReadVkdHeader(const std::wstring& path, VkdHeader* header, std::size_t* bytesRead = nullptr,
                   std::uint64_t* fileSize = nullptr);

// The largest container that a download takes: the V16 start record carries the file's size in 32
// bits that are read as signed, and which protocol a device speaks is known only once it is in
// download mode, so every container is held to it before the first command.
constexpr std::uint64_t kMaxContainerBytes = 0x7FFFFFFF;

// Whether a section lies in a file of the given size: an absent one (Offset 0) does; a present
// one when its Offset and Size are not negative and Offset + Size is within the file.
BOOL SectionInFile(const SectionDescriptor& section, std::uint64_t fileSize);

// Whether a container can be downloaded as its file stands: at most kMaxContainerBytes, and both
// sections in the file (a section left out of the download included: its header is wrong).
BOOL ContainerFitsItsFile(const VkdHeader& header, std::uint64_t fileSize);

// A device fits a container when its hardware major version equals HardwareId and its hardware
// minor version is at most MaxHardwareRevision (both widened with their sign; a device that did
// not report a version holds -1).
BOOL IsHardwareCompatible(const VkdHeader& header, int hardwareMajor, int hardwareMinor);

// The date as text, each of its 8 bytes one character of the same code.
std::wstring VkdDateText(const VkdHeader& header);

// Data of RID_START_IMAGE_DOWNLOAD: header bytes 0x08..0x23, then 0x34..0x3F (40 bytes).
void BuildStartImageDownloadData(const VkdHeader& header, BYTE out[kStartImageDownloadDataBytes]);
// Data of RID_START_CNE_DOWNLOAD: header bytes 0x04..0x23, then 0x54..0x5F (44 bytes).
void BuildStartCneDownloadData(const VkdHeader& header, BYTE out[kStartCneDownloadDataBytes]);

// The older protocol's data frames of a section of the given Size, one after another, as the
// sender takes them. The bytes come from the file as one run from Offset + 1.
class OlderSectionFrames {
 public:
  explicit OlderSectionFrames(std::int32_t size) : m_Remaining(size) {}

  // The number of file bytes the next frame carries; FALSE when the section has no frame left.
  BOOL Next(int* count);
  // After the last Next: whether the section ended with a last frame (one that carries what
  // remained less one byte, and may be empty). A Size that full frames use up, and a Size below 1,
  // end without one.
  BOOL HadLastFrame() const { return m_LastFrameGiven; }
  // What remained of the Size after the full frames.
  std::int32_t Remaining() const { return m_Remaining; }

 private:
  std::int32_t m_Remaining;
  BOOL m_LastFrameGiven = FALSE;
};
// The number of file bytes those frames carry (Size - k - 1 with k full frames, when a last frame
// exists; 0 for a Size of 0 or less).
std::int64_t OlderSectionByteCount(std::int32_t size);

// Whether every byte that the older protocol takes for a section (from Offset + 1 on,
// OlderSectionByteCount(Size) bytes) lies in a file of the given size. A section that takes no
// byte (Size of 1 or less) fits whatever its Offset.
BOOL OlderSectionInFile(const SectionDescriptor& section, std::int64_t fileSize);
