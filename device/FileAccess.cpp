#include "device/FileAccess.h"

#include "platform/base/TextConv.h"

std::FILE* OpenFileForReading(const std::wstring& path) {
  if (path.empty()) return nullptr;
  return std::fopen(WideToUtf8(path).c_str(), "rb");
}
