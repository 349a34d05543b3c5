// Language files are written by translators and users: any bytes must read without fault.
// fuzz-links: nep_platform_locale

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/locale/PrivateProfile.h"
#include "platform/locale/TextCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::wstring value;
  FindProfileValue(bytes, L"Strings", L"4019", value);
  FindProfileValue(bytes, L"Strings", L"0xfb3", value);
  DecodeTextFile(bytes);
  return 0;
}
