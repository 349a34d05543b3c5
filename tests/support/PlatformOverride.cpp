// The hooks through which an installed fake serves the whole process. The platform stand-ins look
// them up as weak symbols; the dynamic linker resolves them for the stand-ins' copies inside
// libNEPISUPP.so as well, so a test process installs one fake for every copy.

#include <atomic>

#include "FakePacketLibrary.h"

namespace {
std::atomic<packetlib::PacketLibrary*> g_library{nullptr};
std::atomic<packetlib::FakePacketLibrary*> g_fake{nullptr};
}  // namespace

extern "C" __attribute__((visibility("default"))) packetlib::PacketLibrary* NepInstalledPacketLibrary() {
  return g_library.load();
}

extern "C" __attribute__((visibility("default"))) bool NepInstalledIpv4Adapters(
    std::vector<iphlp::Ipv4Adapter>* adapters) {
  packetlib::FakePacketLibrary* fake = g_fake.load();
  if (!fake) return false;
  *adapters = fake->Ipv4List();
  return true;
}

extern "C" __attribute__((visibility("default"))) const OSVERSIONINFOA* NepInstalledOsVersion() {
  packetlib::FakePacketLibrary* fake = g_fake.load();
  return fake && fake->osVersion ? &*fake->osVersion : nullptr;
}

namespace packetlib {

void InstallPacketLibrary(PacketLibrary* library) { g_library = library; }

ScopedFakePlatform::ScopedFakePlatform(FakePacketLibrary& fake) {
  g_fake = &fake;
  g_library = &fake;
}

ScopedFakePlatform::~ScopedFakePlatform() {
  g_library = nullptr;
  g_fake = nullptr;
}

}  // namespace packetlib
