#include "device/DeviceContext.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

#include "localize/QVLocalize.h"

namespace {
std::atomic<CDeviceContext*> g_Current{nullptr};
}  // namespace

CDeviceContext::CDeviceContext(CQVLocalize& localize)
    : m_pResponse(new ResponseFrame()), m_pLocalize(&localize), m_pPrevious(g_Current.exchange(this)) {}

CDeviceContext::~CDeviceContext() {
  // The application frees the response record itself when its main dialog has closed; one still
  // held here (a test's context, a start that never got that far) goes with the object.
  FreeResponse();
  CDeviceContext* self = this;
  g_Current.compare_exchange_strong(self, m_pPrevious);
}

void CDeviceContext::FreeResponse() {
  delete m_pResponse;
  m_pResponse = nullptr;
}

CDeviceContext& TheApp() {
  CDeviceContext* current = g_Current.load();
  if (current == nullptr) {
    std::fputs("device layer used without a device context\n", stderr);
    std::abort();
  }
  return *current;
}

bool HaveApp() { return g_Current.load() != nullptr; }

std::wstring LoadText(UINT id) { return TheApp().Localize().LoadText(id); }

int RandomFrameLabelStart() {
  try {
    std::random_device source;
    return static_cast<int>(std::uniform_int_distribution<unsigned>(1, 0xFFFF)(source));
  } catch (...) {
    // No source of randomness: the time at least differs between two programs started apart.
    return static_cast<int>(static_cast<unsigned>(std::time(nullptr)) % 0xFFFF) + 1;
  }
}
