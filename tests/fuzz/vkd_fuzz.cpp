// Container headers as the download reads them: any bytes may be a *.vkd file the user picks.
// fuzz-links: nep_device
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "device/VkdHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  VkdHeader header;
  const std::size_t held = VkdHeaderFromBytes(data, size, &header);
  if (held > kVkdHeaderBytes || held > size) std::abort();

  BYTE image[kStartImageDownloadDataBytes];
  BYTE cne[kStartCneDownloadDataBytes];
  BuildStartImageDownloadData(header, image);
  BuildStartCneDownloadData(header, cne);
  // The start records carry the section's Size unchanged.
  if (static_cast<std::int32_t>(image[32] | image[33] << 8 | image[34] << 16 |
                                static_cast<std::uint32_t>(image[35]) << 24) != header.ImageSection.Size)
    std::abort();

  (void)IsHardwareCompatible(header, header.HardwareId, header.MaxHardwareRevision);
  (void)VkdDateText(header);

  if (ContainerFitsItsFile(header, size) &&
      (!SectionInFile(header.ImageSection, size) || !SectionInFile(header.CneSection, size)))
    std::abort();

  for (const SectionDescriptor* s : {&header.ImageSection, &header.CneSection}) {
    const std::int64_t count = OlderSectionByteCount(s->Size);
    if (count < 0 || (count > 0 && count >= s->Size)) std::abort();
    // A section the check accepts can be read whole from a file of this size.
    if (OlderSectionInFile(*s, static_cast<std::int64_t>(size)) && count > 0 &&
        (static_cast<std::int64_t>(s->Offset) + 1 < 0 ||
         static_cast<std::int64_t>(s->Offset) + 1 + count > static_cast<std::int64_t>(size)))
      std::abort();
    // A section the download accepts is one the older protocol can read whole, and it lies in the
    // file byte for byte.
    if (SectionInFile(*s, size) && s->Offset != 0 &&
        (!OlderSectionInFile(*s, static_cast<std::int64_t>(size)) || s->Offset < 0 || s->Size < 0 ||
         static_cast<std::uint64_t>(s->Offset) + static_cast<std::uint64_t>(s->Size) > size))
      std::abort();
    if (s->Size < 100000) {
      // The frames the sender takes carry exactly the bytes the check counted.
      std::int64_t sum = 0;
      OlderSectionFrames frames(s->Size);
      int n = 0;
      while (frames.Next(&n)) {
        if (n < 0 || n > kOlderFrameDataBytes) std::abort();
        sum += n;
      }
      if (sum != count) std::abort();
    }
  }
  return 0;
}
