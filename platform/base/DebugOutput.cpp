#include "platform/base/DebugOutput.h"

#include <syslog.h>

#include "platform/base/TestHooks.h"
#include "platform/base/TextConv.h"

void OutputDebugStringW(const wchar_t* text) {
  if (text == nullptr) return;
  if (NepTestDebugOutput != nullptr && NepTestDebugOutput(text)) return;
  // Diagnostics are at most a few hundred characters; a fixed buffer keeps this path free of the heap.
  char utf8[4096];
  WideToUtf8(text, utf8, sizeof utf8);
  syslog(LOG_USER | LOG_DEBUG, "%s", utf8);
}
