// The application object sets the detail mode from its constructor, a global constructed during
// static initialisation. This program's object file comes before the trace library on the link
// line, so only the library's own priority puts its attachment first.

#include <gtest/gtest.h>

#include <string>

#include "DebugCapture.h"
#include "TempDir.h"
#include "trace/QVDebug.h"

namespace {

struct ApplicationLike {
  ApplicationLike() { TraceSetTraceDetals(1); }
} g_application;

TEST(TraceStartup, DetailModeSetByAGlobalReachesTheMainThread) {
  nep::test::ScopedTempDir dir;
  TracePrintf(TRACE_ERR, 0xFFFFFFFF, L"SendEx: failed to receive ACK from target %s\n", L"0007F5000100");
  TracePrintf(TRACE_MSG, 0xFFFFFFFF, L"Received frame %d\n", 7);
  TracePrintf(TRACE_WRN, 0xFFFFFFFF, L"not at verbose level 2\n");
  EXPECT_EQ(nep::test::ReadLogLines(),
            (std::vector<std::string>{"ERR  SendEx: failed to receive ACK from target 0007F5000100",
                                      "MSG  Received frame 7"}));

  std::vector<std::wstring> diagnostics = nep::test::DebugOutputTexts();
  ASSERT_GE(diagnostics.size(), 2u);
  EXPECT_NE(diagnostics[0].find(L" TraceInitEx\n"), std::wstring::npos) << "attached after the application";
  bool setterSeen = false;
  for (const std::wstring& text : diagnostics) {
    EXPECT_EQ(text.find(L"called before TraceInitInternal"), std::wstring::npos);
    setterSeen = setterSeen || text == L"QV:  TraceSetTraceDetals(1)\n";
  }
  EXPECT_TRUE(setterSeen);
}

}  // namespace
