// Whole updates over a veth link to a simulated device: what the device received, what the user
// was asked, how the bars moved and what the log says.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>
#include <tuple>

#include "ChildProcesses.h"
#include "FirmwareFixture.h"
#include "NetNs.h"
#include "ParkedNetNs.h"
#include "ReachableByAll.h"
#include "device/DeviceWait.h"
#include "device/Discover.h"
#include "device/NepFirmware.h"
#include "netsupport/NepiSupp.h"
#include "platform/base/MachineLock.h"
#include "platform/base/TextConv.h"
#include "platform/ui/WinUser.h"
#include "tests/devsim/DeviceSimulator.h"

namespace nep::test {
namespace {
// The raw-access helper the support library is pointed at: none but in the child of the test that
// runs as an unprivileged user, where the library's own sockets are refused.
const char* g_rawHelper = nullptr;
}  // namespace
}  // namespace nep::test

extern "C" __attribute__((visibility("default"))) const char* NepRawHelperOverride() { return nep::test::g_rawHelper; }

namespace nep::test {
namespace {

using devsim::DeviceConfig;
using devsim::DeviceSimulator;
using devsim::FrameFate;
using devsim::FrameRecord;
using devsim::Mac;
using devsim::QueryAnswer;
using Bytes = std::vector<BYTE>;

const Mac kDev = Mac::Parse("02:00:00:00:00:02");

bool FromProgram(const FrameRecord& f) { return f.IsFromProgram() && f.device == kDev; }

// Whether a frame from the program carries a record with this RID first in its payload.
bool Carries(const FrameRecord& f, uint16_t rid) {
  if (!FromProgram(f)) return false;
  const auto payload = f.Payload();
  return payload.size() >= 4 && (payload[2] | payload[3] << 8) == rid;
}

class FirmwareE2E : public FirmwareTestBase {
 protected:
  void SetUp() override {
    NEP_REQUIRE_NETNS();
    ASSERT_TRUE(AddVethPair("nep0", "sim0"));
    CNepiSupport& support = TheApp().m_Support;
    support.EnsureSupportInit();
    UINT count = 0;
    ASSERT_TRUE(NEPISUPP_ScanForEthernetAdapters(&count, FALSE));
    support.m_NumAdapters = static_cast<int>(count);
    m_Config.mac = kDev;
    m_Config.interfaces = {"sim0"};
    m_Config.restartDelayMs = 300;
    // Most updates here run as in engineering mode: no wait for the restart.
    TheApp().m_bEngineeringMode = TRUE;
  }

  void TearDown() override {
    TheApp().m_Firmware.m_SelectedNep = nullptr;
    if (TheApp().m_Firmware.m_NicOpened) CloseNdisRaw(TheApp().m_Support, TheApp().m_Firmware.m_NicHandle);
    m_Sim.Stop();
  }

  // Starts the device, finds it as discovery does and hands it to the firmware object.
  void StartDevice() {
    ASSERT_TRUE(m_Sim.AddDevice(m_Config));
    std::string why;
    ASSERT_TRUE(m_Sim.Start(&why)) << why;
    CDeviceContext& app = TheApp();
    int handle = -1;
    const std::string description = Description("nep0");
    ASSERT_TRUE(OpenNdisDeviceByDesc(description.c_str(), app.m_Support, &handle));
    ++app.m_nFrameLabel;
    CDiscover discover;
    ASSERT_TRUE(discover.SendDiscover(handle));
    std::unique_ptr<CNepItem> item;
    for (int i = 0; i < 10 && !item; ++i) {
      ResponseFrame response;
      discover.ReadDiscoverResponse(handle, &response, &item, Utf8ToWide(description));
    }
    CloseNdisRaw(app.m_Support, handle);
    ASSERT_TRUE(item);
    m_Device = item.get();
    app.m_DeviceList.push_back(std::move(item));
    app.m_Firmware.Init(m_Device, &m_Page);
    ASSERT_EQ(app.m_Firmware.m_NicOpened, TRUE);
    // The program acknowledged the discovery reply; the simulator records that frame on its own
    // thread, which on a loaded machine can come after this point: wait for it, so that it is not
    // counted as a frame of the test's update.
    m_Sim.WaitForFrames([](const FrameRecord& f) { return FromProgram(f) && f.FrameClass() == devsim::kClassAck; }, 1,
                        std::chrono::seconds(5));
    m_Sim.ClearFrames();
  }

  std::string Description(const std::string& ifname) {
    const std::string prefix = "[" + ifname + "]";
    for (int i = 0; i < TheApp().m_Support.m_NumAdapters; ++i) {
      char text[1024] = {};
      if (NEPISUPP_GetAdapterDesc(i, text, sizeof text) && std::string(text).rfind(prefix, 0) == 0) return text;
    }
    return {};
  }

  CNepFirmware& Fw() { return TheApp().m_Firmware; }

  BOOL Update(const Bytes& container) {
    m_Container = container;
    m_Path = WriteFile("fw.vkd", container);
    Fw().m_FilePath = m_Path;
    return Fw().PerformDownload(m_Path);
  }

  // The bytes the older protocol takes for a section: one run from Offset + 1.
  Bytes SectionRun(std::int32_t offset, std::int32_t size) const {
    const auto begin = m_Container.begin() + offset + 1;
    return Bytes(begin, begin + OlderSectionByteCount(size));
  }

  size_t Count(const std::function<bool(const FrameRecord&)>& pred) const { return m_Sim.CountFrames(pred); }

  DeviceConfig m_Config;
  DeviceSimulator m_Sim;
  CNepItem* m_Device = nullptr;
  Bytes m_Container;
  std::wstring m_Path;
};

// A V16 device, normal mode: the whole file in chunks whose offsets step by 1443, an odd last
// chunk with its short length word, end of download, start image, and the wait for the restart.
TEST_F(FirmwareE2E, V16DeviceGetsTheWholeFile) {
  TheApp().m_bEngineeringMode = FALSE;
  StartDevice();
  // Four full chunks and one of a single byte; the image section ends with the file.
  ContainerSpec odd = TwoSectionContainer(3000, 1442 * 4 + 1 - (kVkdHeaderBytes + 3000 + 16));
  odd.fileSize = 1442 * 4 + 1;
  EXPECT_EQ(Update(BuildContainer(odd)), TRUE);
  EXPECT_EQ(Fw().m_Result, TRUE);
  EXPECT_TRUE(m_Ui.Boxes().empty());

  const auto download = m_Sim.Download(kDev);
  ASSERT_EQ(download.v16.size(), 1u);
  const auto& t = download.v16[0];
  EXPECT_EQ(t.announcedSize, m_Container.size());
  EXPECT_EQ(t.mode, kVkdModeWithCne);
  EXPECT_EQ(t.data, m_Container);
  ASSERT_EQ(t.chunks.size(), 5u);
  for (size_t k = 0; k < t.chunks.size(); ++k) {
    EXPECT_EQ(t.chunks[k].first, k * 1443) << k;
    EXPECT_EQ(t.chunks[k].second, k < 4 ? 1442 : 1) << k;
  }
  EXPECT_EQ(download.endValues, (std::vector<uint16_t>{0}));
  EXPECT_EQ(download.startImageCount, 1);
  EXPECT_TRUE(download.sections.empty());

  // The last chunk goes out as 11 payload bytes with the length word 4.
  std::vector<FrameRecord> chunks;
  for (const auto& f : m_Sim.Frames())
    if (Carries(f, devsim::kRidDownloadVkdChunk) && f.fate == FrameFate::kApplied) chunks.push_back(f);
  ASSERT_EQ(chunks.size(), 5u);
  EXPECT_EQ(chunks.back().payloadLength, 11);
  EXPECT_EQ(chunks.back().Payload()[0], 4);
  EXPECT_EQ(chunks.front().payloadLength, 1452);
  EXPECT_EQ(chunks.front().Payload()[0] | chunks.front().Payload()[1] << 8, 725);

  // Bars: the wait for download mode in seconds, the overall bar in 1450-byte units, full.
  EXPECT_EQ(m_Page.wait.Calls().front(), (ProgressCall{PBM_SETRANGE32, 0, 40}));
  EXPECT_EQ(m_Page.wait.Positions().back(), 40);
  EXPECT_EQ(m_Page.total.Calls().front(), (ProgressCall{PBM_SETRANGE32, 0, 3}));
  EXPECT_EQ(m_Page.total.Positions().back(), 3);
  EXPECT_EQ(m_Page.frame.Positions().back(), 20);

  // The device came back in normal mode: it was polled after the start image and found.
  EXPECT_FALSE(LogHas("failed to find NEP in SelectedNEP.WaitForStartup"));
  EXPECT_FALSE(m_Sim.InDownloadMode(kDev));
  EXPECT_EQ(m_Sim.GetStats(kDev).restarts, 1u);
  EXPECT_TRUE(LogHas("SendImage_V16: the firmware image download operation has succeeded!"));
}

// Gives a file the capability cap_net_raw+ep, as setcap does; false where the file system keeps none.
bool GrantRawAccess(const std::string& file) {
  vfs_cap_data data{};
  data.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
  data.data[0].permitted = 1u << CAP_NET_RAW;
  return ::setxattr(file.c_str(), "security.capability", &data, XATTR_CAPS_SZ_2, 0) == 0;
}

bool IsPacketSocket(int fd) {
  int domain = -1;
  socklen_t size = sizeof domain;
  return ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 && domain == AF_PACKET;
}

bool StatusLine(const std::string& line) {
  std::ifstream status("/proc/self/status");
  for (std::string l; std::getline(status, l);)
    if (l == line) return true;
  return false;
}

// An ordinary user without any capability finds the device and updates it through a granted copy of
// the raw-access helper. The user's part runs in a child process (the simulator stays with the
// test, as root); the child reports the first step that failed in its exit status.
TEST_F(FirmwareE2E, AnUnprivilegedUserFindsAndUpdatesTheDeviceThroughTheRawAccessHelper) {
  // The helper goes to nobody's group and the user becomes nobody: ids that the user namespace of
  // an ordinary user's run does not map.
  if (!MachineRoot())
    NEP_SKIP_UNLESS_CI(
        "needs root with the machine's user ids (run as root) to grant a file capability and to "
        "become another user");
  // In the build tree: a temporary directory may be mounted without set-id rights, where file
  // capabilities do not count.
  char pattern[] = NEP_SCRATCH_DIR "/helper-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  struct Cleanup {
    std::string dir;
    ~Cleanup() { std::filesystem::remove_all(dir); }
  } cleanup{dir};
  struct statvfs fs {};
  if (::statvfs(pattern, &fs) == 0 && (fs.f_flag & ST_NOSUID) != 0)
    NEP_SKIP_UNLESS_CI("the build folder is mounted without set-id rights: no file capabilities");
  const std::string helper = dir + "/NepRawHelper";
  std::filesystem::copy_file(NEP_RAW_HELPER, helper);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  // As the grant leaves it: only its group, here the user's, may run it (also a copy that a crashed
  // run leaves behind).
  constexpr gid_t kNoGroup = 65534;
  ASSERT_EQ(::chown(helper.c_str(), 0, kNoGroup), 0);
  ASSERT_EQ(::chmod(helper.c_str(), 0750), 0);
  if (!GrantRawAccess(helper)) NEP_SKIP_UNLESS_CI("the build folder's file system keeps no file capabilities");

  const auto spec = TwoSectionContainer(3000, 1442 * 20 - 3000);
  m_Container = BuildContainer(spec);
  m_Path = WriteFile("fw.vkd", m_Container);
  // The user writes the log and reads the container in the test's directory.
  ASSERT_EQ(::chmod(m_Dir.path().c_str(), 0777), 0);
  for (const auto& entry : std::filesystem::directory_iterator(m_Dir.path())) ::chmod(entry.path().c_str(), 0666);
  // The user reaches both also where the checkout or the temporary folder lies in a private folder.
  const ReachableByAll reachable({helper, m_Dir.path()});
  ASSERT_EQ(reachable.Failure(), "");

  // The child is forked while this process has no other thread (the simulator starts after it):
  // a lock that another thread held at the fork would stay locked in the child for good. It waits
  // until the simulator runs; a parent that gives up closes the pipe, which ends the child.
  int started[2];
  ASSERT_EQ(::pipe(started), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A child that hangs ends well before the test's time limit would end the test, so that the
    // test still fails on its own and takes its granted helper away.
    ::alarm(100);
    ::close(started[1]);
    char go = 0;
    if (::read(started[0], &go, 1) != 1) ::_exit(9);
    ::close(started[0]);
    // The simulator's packet sockets are the test's, not the user's.
    for (int fd = 0; fd < 1024; ++fd)
      if (IsPacketSocket(fd)) ::close(fd);
    if (!reachable.Enter()) ::_exit(19);
    constexpr uid_t kNobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0)
      ::_exit(10);
    if (!StatusLine("CapEff:\t0000000000000000") || !StatusLine("CapPrm:\t0000000000000000")) ::_exit(11);
    g_rawHelper = helper.c_str();
    CDeviceContext& app = TheApp();
    UINT count = 0;
    if (!NEPISUPP_ScanForEthernetAdapters(&count, FALSE)) ::_exit(12);
    app.m_Support.m_NumAdapters = static_cast<int>(count);
    const std::string description = Description("nep0");
    int handle = -1;
    if (!OpenNdisDeviceByDesc(description.c_str(), app.m_Support, &handle)) ::_exit(13);
    ++app.m_nFrameLabel;
    CDiscover discover;
    if (!discover.SendDiscover(handle)) ::_exit(14);
    std::unique_ptr<CNepItem> item;
    for (int i = 0; i < 10 && !item; ++i) {
      ResponseFrame response;
      discover.ReadDiscoverResponse(handle, &response, &item, Utf8ToWide(description));
    }
    CloseNdisRaw(app.m_Support, handle);
    if (!item) ::_exit(15);
    m_Device = item.get();
    app.m_DeviceList.push_back(std::move(item));
    app.m_Firmware.Init(m_Device, &m_Page);
    if (!app.m_Firmware.m_NicOpened) ::_exit(16);
    // All the while the process holds no packet socket: the helper relays.
    for (int fd = 0; fd < 1024; ++fd)
      if (IsPacketSocket(fd)) ::_exit(17);
    Fw().m_FilePath = m_Path;
    if (Fw().PerformDownload(m_Path) != TRUE || Fw().m_Result != TRUE) ::_exit(18);
    ::_exit(0);
  }
  ::close(started[0]);
  struct Child {
    pid_t pid;
    int pipe;
    int status = -1;
    bool waited = false;
    ~Child() {
      if (pipe >= 0) ::close(pipe);
      if (!waited) ::waitpid(pid, &status, 0);
    }
  } user{child, started[1]};
  ASSERT_TRUE(m_Sim.AddDevice(m_Config));
  std::string why;
  ASSERT_TRUE(m_Sim.Start(&why)) << why;
  const char go = 'g';
  ASSERT_EQ(::write(user.pipe, &go, 1), 1);
  ::close(user.pipe);
  user.pipe = -1;
  ASSERT_EQ(::waitpid(child, &user.status, 0), child);
  user.waited = true;
  const int status = user.status;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged user's step that failed (see the test)";
  const auto download = m_Sim.Download(kDev);
  ASSERT_EQ(download.v16.size(), 1u);
  EXPECT_EQ(download.v16[0].data, m_Container);
  EXPECT_EQ(download.startImageCount, 1);
}

// The raw-access helper dies while the program waits for the reply to the V16 start record, which
// the device sends only after a while: a new helper takes its place inside the wait, the device's
// reply comes through it, and the update goes on without a box. The dead helper is reaped, and no
// read fails for it.
TEST_F(FirmwareE2E, AHelperThatDiesDuringTheStartRecordsReplyWaitIsReplacedInTheWait) {
  g_rawHelper = NEP_RAW_HELPER;
  struct Restore {
    ~Restore() { g_rawHelper = nullptr; }
  } restore;
  // The start record, not the protocol query, which asks about the same RID first.
  const auto isStart = [](const FrameRecord& f) {
    return Carries(f, devsim::kRidStartVkdDownload) && f.FrameClass() == devsim::kClassWrite;
  };
  auto delayed = std::make_shared<std::atomic<bool>>(false);
  m_Config.faults.replyDelayFor = [delayed, isStart](const FrameRecord& f) {
    return isStart(f) && !delayed->exchange(true) ? 2000 : 0;
  };
  StartDevice();
  const auto helpers = [] { return ChildrenRunning(NEP_RAW_HELPER); };
  const std::vector<pid_t> first = helpers();
  ASSERT_EQ(first.size(), 1u);
  std::thread killer([&] {
    if (!m_Sim.WaitForFrames(isStart, 1, std::chrono::seconds(30))) return;
    uint16_t label = 0;
    for (const FrameRecord& f : m_Sim.Frames())
      if (isStart(f)) label = f.label;
    const auto startAcked = [label](const FrameRecord& f) {
      return !f.IsFromProgram() && f.FrameClass() == devsim::kClassAck && f.label == label;
    };
    if (!m_Sim.WaitForFrames(startAcked, 1, std::chrono::seconds(30))) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the program is waiting for the reply
    ::kill(first[0], SIGKILL);
  });
  const Bytes container = BuildContainer(TwoSectionContainer(0, 3000));
  const BOOL result = Update(container);
  killer.join();
  EXPECT_EQ(result, TRUE);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(LogHas("the network adapter can no longer be reached"));
  EXPECT_FALSE(LogHas("pResponse->ReadResponseFrame failed all retries"));
  EXPECT_EQ(LogCount("NEPISUPP_ReceiveRawPacket FAILED"), 0);
  const std::vector<pid_t> second = helpers();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]);
  const auto download = m_Sim.Download(kDev);
  ASSERT_FALSE(download.v16.empty());
  EXPECT_EQ(download.v16.back().data, m_Container);
  EXPECT_EQ(download.v16.size(), 1u);
  EXPECT_EQ(download.startImageCount, 1);
}

// An older device: the CNE section, then the image section, each the run of bytes from Offset + 1
// with the section rule's frame sizes (an empty last frame included), no start image.
TEST_F(FirmwareE2E, OlderDeviceGetsBothSectionsByTheSectionRule) {
  m_Config.protocol = QueryAnswer::kOlderCodeZero;
  StartDevice();
  const auto spec = TwoSectionContainer(1452, 3000);
  EXPECT_EQ(Update(BuildContainer(spec)), TRUE);
  EXPECT_TRUE(m_Ui.Boxes().empty());

  const auto download = m_Sim.Download(kDev);
  ASSERT_EQ(download.sections.size(), 2u);
  VkdHeader header;
  VkdHeaderFromBytes(m_Container.data(), m_Container.size(), &header);
  BYTE cneStart[kStartCneDownloadDataBytes], imageStart[kStartImageDownloadDataBytes];
  BuildStartCneDownloadData(header, cneStart);
  BuildStartImageDownloadData(header, imageStart);

  const auto& cne = download.sections[0];
  EXPECT_EQ(cne.rid, devsim::kRidStartCneDownload);
  EXPECT_EQ(cne.startData, Bytes(cneStart, cneStart + sizeof cneStart));
  EXPECT_EQ(cne.data, SectionRun(spec.cneOffset, spec.cneSize));
  EXPECT_EQ(cne.frameSizes, (std::vector<uint16_t>{1450, 0}));
  EXPECT_EQ(cne.endValue, 0);

  const auto& image = download.sections[1];
  EXPECT_EQ(image.rid, devsim::kRidStartImageDownload);
  EXPECT_EQ(image.startData, Bytes(imageStart, imageStart + sizeof imageStart));
  EXPECT_EQ(image.data, SectionRun(spec.imageOffset, spec.imageSize));
  EXPECT_EQ(image.frameSizes, (std::vector<uint16_t>{1450, 1450, 97}));
  EXPECT_EQ(image.endValue, 0);

  EXPECT_EQ(download.startImageCount, 0);
  EXPECT_TRUE(download.v16.empty());
  // Range 2 + 1 + 2; one step per CNE start attempt and per data frame.
  EXPECT_EQ(m_Page.total.Calls().front(), (ProgressCall{PBM_SETRANGE32, 0, 5}));
  EXPECT_EQ(m_Page.total.Positions().back(), 5);
  // The section without a last frame is logged as the rule's remainder.
  EXPECT_EQ(LogCount("SendImage: remaining_data bug encountered."), 0);
  EXPECT_EQ(LogCount("SendDownloadFrame: the firmware image download operation has succeeded!"), 2);
}

// The older protocol's section rule at its edges: a CNE section of 1451 bytes ends with its one full
// frame (no last frame, the remainder logged); an image section of Size 0 gets its start record, no
// data frame and the end record 1, then the retry question, whose Cancel leaves the device in
// download mode.
TEST_F(FirmwareE2E, OlderSectionsWithoutALastFrame) {
  m_Config.protocol = QueryAnswer::kOlderAbsent;
  StartDevice();
  m_Ui.Answer(IDCANCEL);
  const auto spec = TwoSectionContainer(1451, 0);
  EXPECT_EQ(Update(BuildContainer(spec)), FALSE);
  EXPECT_EQ(Fw().m_Result, FALSE);
  EXPECT_EQ(Boxes(), (std::vector<std::pair<UINT, UINT>>{{IDS_RETRY_UPLOAD, MB_RETRYCANCEL | MB_ICONEXCLAMATION}}));

  const auto download = m_Sim.Download(kDev);
  ASSERT_EQ(download.sections.size(), 2u);
  EXPECT_EQ(download.sections[0].rid, devsim::kRidStartCneDownload);
  EXPECT_EQ(download.sections[0].frameSizes, (std::vector<uint16_t>{1450}));
  EXPECT_EQ(download.sections[0].data, SectionRun(spec.cneOffset, spec.cneSize));
  EXPECT_EQ(download.sections[0].endValue, std::optional<uint16_t>(0));
  EXPECT_EQ(download.sections[1].rid, devsim::kRidStartImageDownload);
  EXPECT_TRUE(download.sections[1].frameSizes.empty());
  EXPECT_EQ(download.sections[1].endValue, std::optional<uint16_t>(1));
  EXPECT_EQ(download.endValues, (std::vector<uint16_t>{0, 1}));
  EXPECT_TRUE(m_Sim.InDownloadMode(kDev));

  EXPECT_EQ(LogCount("WRN  SendImage: remaining_data bug encountered.  Fixed now.  remaining image download length=0"),
            2);
  EXPECT_EQ(LogCount("ERR  SendDownloadFrame:  command.SendDownloadFrame failed!"), 1);
  // Range 2 + 1 + 0: the CNE start record and its one frame; the image start record moves nothing.
  EXPECT_EQ(m_Page.total.Calls().front(), (ProgressCall{PBM_SETRANGE32, 0, 3}));
  EXPECT_EQ(m_Page.total.Positions().back(), 2);
}

// A container whose hardware id does not fit the device is still sent: the summary page has let
// the user go on. The mismatch is only logged.
TEST_F(FirmwareE2E, IncompatibleHardwareIsOnlyLogged) {
  StartDevice();
  ContainerSpec spec = TwoSectionContainer(700, 700);
  spec.hardwareId = 5;
  EXPECT_EQ(Update(BuildContainer(spec)), TRUE);
  EXPECT_TRUE(m_Ui.Boxes().empty());
  EXPECT_TRUE(LogHas("ERR  PerformDownload: Incompatible Hardware IDs (VKD=5, NEP=2"));
  EXPECT_TRUE(LogHas(
      "PerformDownload: user msg=ERROR: the selected file appears to be incompatible with the selected hardware"));
  ASSERT_EQ(m_Sim.Download(kDev).v16.size(), 1u);
  EXPECT_EQ(m_Sim.Download(kDev).v16[0].data, m_Container);
}

// Leaving the CNE data out: the V16 device still gets the whole file, announced with mode 1; the
// older device gets the image section alone.
class FirmwareE2EProtocol : public FirmwareE2E, public ::testing::WithParamInterface<QueryAnswer> {
 protected:
  bool V16() const { return GetParam() == QueryAnswer::kV16; }
};

TEST_P(FirmwareE2EProtocol, CneLeftOut) {
  m_Config.protocol = GetParam();
  StartDevice();
  Fw().m_SkipCne = TRUE;
  const auto spec = TwoSectionContainer(2000, 2000);
  EXPECT_EQ(Update(BuildContainer(spec)), TRUE);
  const auto download = m_Sim.Download(kDev);
  if (V16()) {
    ASSERT_EQ(download.v16.size(), 1u);
    EXPECT_EQ(download.v16[0].mode, kVkdModeImageOnly);
    EXPECT_EQ(download.v16[0].data, m_Container);
  } else {
    ASSERT_EQ(download.sections.size(), 1u);
    EXPECT_EQ(download.sections[0].rid, devsim::kRidStartImageDownload);
    EXPECT_EQ(download.sections[0].data, SectionRun(spec.imageOffset, spec.imageSize));
    EXPECT_EQ(download.endValues, (std::vector<uint16_t>{0}));
    // Range 2 + floor(2000 / 1450) for the image alone.
    EXPECT_EQ(m_Page.total.Calls().front(), (ProgressCall{PBM_SETRANGE32, 0, 3}));
  }
}

// A chunk that fails (never acknowledged) ends the transfer with the end record 1; Retry in box
// 4025 starts again from the start record and the bar's first position, and then succeeds.
TEST_P(FirmwareE2EProtocol, FailedChunkRetryThenSuccess) {
  m_Config.protocol = GetParam();
  m_Config.faults.failChunkIndex = 1;
  m_Config.faults.failChunkTimes = 1;
  StartDevice();
  m_Ui.Answer(IDRETRY);
  ContainerSpec spec;  // the image section alone
  spec.imageOffset = kVkdHeaderBytes;
  spec.imageSize = 5000;
  EXPECT_EQ(Update(BuildContainer(spec)), TRUE);
  EXPECT_EQ(Boxes(), (std::vector<std::pair<UINT, UINT>>{{IDS_RETRY_UPLOAD, MB_RETRYCANCEL | MB_ICONEXCLAMATION}}));
  const auto download = m_Sim.Download(kDev);
  EXPECT_EQ(download.endValues, (std::vector<uint16_t>{1, 0}));
  if (V16()) {
    ASSERT_EQ(download.v16.size(), 2u);
    EXPECT_EQ(download.v16[1].data, m_Container);
    EXPECT_EQ(download.v16[1].chunks.front().first, 0u);
    EXPECT_TRUE(LogHas("SendImage: user initiated a retry of firmware image download."));
  } else {
    ASSERT_EQ(download.sections.size(), 2u);
    EXPECT_EQ(download.sections[1].data, SectionRun(spec.imageOffset, spec.imageSize));
    EXPECT_TRUE(LogHas("SendImage: user initiated a retry of firmware image download."));
  }
  // After the failure the bar went back to where the transfer began.
  const auto positions = m_Page.total.Positions();
  int backToStart = 0;
  for (size_t i = 1; i < positions.size(); ++i)
    if (positions[i] == 0 && positions[i - 1] > 0) ++backToStart;
  EXPECT_EQ(backToStart, 1) << ::testing::PrintToString(positions);
}

// Whether a frame of the program goes out through the download-mode exchange, with its 100 ms
// acknowledgement window: a start record, a V16 chunk or an older data frame.
bool IsDownloadFrame(const FrameRecord& f) {
  return Carries(f, devsim::kRidStartVkdDownload) || Carries(f, devsim::kRidDownloadVkdChunk) ||
         Carries(f, devsim::kRidStartCneDownload) || Carries(f, devsim::kRidStartImageDownload) ||
         (FromProgram(f) && f.FrameClass() == devsim::kClassDownloadData);
}

// An image section of a few hundred frames: 300 x 1450 bytes, about 300 frames either way.
ContainerSpec LongImageContainer() {
  ContainerSpec spec;
  spec.imageOffset = kVkdHeaderBytes;
  spec.imageSize = 300 * 1450;
  return spec;
}

// A device whose reply overtakes its acknowledgement, all through a long update: the acknowledgement
// of each exchange arrives while the program waits for that of the next frame (or in the device
// waits and commands around the transfer). It is logged and passed over; no frame is sent twice.
TEST_P(FirmwareE2EProtocol, ReplyBeforeAcknowledgementLongUpload) {
  m_Config.protocol = GetParam();
  m_Config.faults.replyBeforeAck = true;
  TheApp().m_bEngineeringMode = FALSE;  // the wait for the restart meets a stale frame as well
  StartDevice();
  const auto spec = LongImageContainer();
  EXPECT_EQ(Update(BuildContainer(spec)), TRUE);
  EXPECT_TRUE(m_Ui.Boxes().empty());
  const auto download = m_Sim.Download(kDev);
  if (V16()) {
    ASSERT_EQ(download.v16.size(), 1u);
    EXPECT_EQ(download.v16[0].data, m_Container);
    EXPECT_GE(download.v16[0].chunks.size(), 300u);
  } else {
    ASSERT_EQ(download.sections.size(), 1u);
    EXPECT_EQ(download.sections[0].data, SectionRun(spec.imageOffset, spec.imageSize));
    EXPECT_GE(download.sections[0].frameSizes.size(), 300u);
  }
  // A stale reply costs no send: were it taken for a failed attempt, every one of the 300 frames
  // would be sent again. A loaded machine may still miss a window now and then; a handful of
  // re-sends is that, not the fault.
  constexpr int kSchedulingSlack = 10;
  EXPECT_LE(m_Sim.GetStats(kDev).duplicates, static_cast<uint64_t>(kSchedulingSlack));
  EXPECT_LE(LogCount("SendDownloadFrame: re-sending download packet"), kSchedulingSlack);
  EXPECT_LE(LogCount("SendDownloadFrame: failed to receive ACK"), kSchedulingSlack);
  EXPECT_GE(LogCount("WRN  SendDownloadFrame: received response before ACK - driver buffer issue"), 300);
  EXPECT_GE(LogCount("WRN  ReadSNAP: label"), 300);
  EXPECT_FALSE(LogHas("failed to find NEP in SelectedNEP.WaitForStartup"));
}

// A device that is busy now and then (writing its flash): every 25th frame it takes is acknowledged
// after 150 ms, beyond the 100 ms window of a download frame. Each such download frame is sent once
// more; the copy's acknowledgement then comes after the reply and meets the next frame, which
// passes it over: no re-send spreads to the frames after it.
TEST_P(FirmwareE2EProtocol, LateAcknowledgementsCostOneSendEach) {
  m_Config.protocol = GetParam();
  m_Config.faults.lateAckEvery = 25;
  m_Config.faults.lateAckMs = 150;
  m_Config.faults.seed = 7;
  TheApp().m_bEngineeringMode = FALSE;
  StartDevice();
  const auto spec = LongImageContainer();
  EXPECT_EQ(Update(BuildContainer(spec)), TRUE);
  EXPECT_TRUE(m_Ui.Boxes().empty());
  const auto download = m_Sim.Download(kDev);
  if (V16()) {
    ASSERT_EQ(download.v16.size(), 1u);
    EXPECT_EQ(download.v16[0].data, m_Container);
  } else {
    ASSERT_EQ(download.sections.size(), 1u);
    EXPECT_EQ(download.sections[0].data, SectionRun(spec.imageOffset, spec.imageSize));
  }

  std::set<uint16_t> late, lateDownload;
  for (const auto& f : m_Sim.Frames())
    if (f.late) late.insert(f.label);
  for (const auto& f : m_Sim.Frames())
    if (IsDownloadFrame(f) && f.fate == FrameFate::kApplied && late.count(f.label)) lateDownload.insert(f.label);
  ASSERT_GE(lateDownload.size(), 10u);
  std::map<uint16_t, int> copies;
  for (const auto& f : m_Sim.Frames())
    if (FromProgram(f) && f.fate == FrameFate::kDuplicate) ++copies[f.label];
  // No re-send spreads from a late frame to the ones after it; a loaded machine may still miss a
  // window of its own now and then.
  int onTime = 0;
  for (const auto& [label, n] : copies) onTime += lateDownload.count(label) == 0 ? 1 : 0;
  EXPECT_LE(onTime, 10) << "frames re-sent that the device acknowledged on time";
  for (uint16_t label : lateDownload) EXPECT_GE(copies[label], 1) << "late but not re-sent: " << label;
  EXPECT_EQ(m_Sim.GetStats(kDev).duplicates,
            m_Sim.CountFrames([](const FrameRecord& f) { return FromProgram(f) && f.fate == FrameFate::kDuplicate; }));
  EXPECT_GE(LogCount("WRN  ReadSNAP: label"), static_cast<int>(lateDownload.size()));
  EXPECT_FALSE(LogHas("failed to find NEP in SelectedNEP.WaitForStartup"));
}

// A container whose only section is the CNE data, with the CNE data left out, updates nothing: it
// is refused before the first command, whatever the device speaks. The device sees no frame and
// stays in normal mode.
TEST_P(FirmwareE2EProtocol, CneOnlyContainerWithCneLeftOutSendsNothing) {
  m_Config.protocol = GetParam();
  StartDevice();
  Fw().m_SkipCne = TRUE;
  Fw().m_Result = TRUE;
  ContainerSpec spec;
  spec.cneOffset = kVkdHeaderBytes;
  spec.cneSize = 3000;
  EXPECT_EQ(Update(BuildContainer(spec)), FALSE);
  EXPECT_EQ(Fw().m_Result, FALSE);
  EXPECT_EQ(Boxes(), (std::vector<std::pair<UINT, UINT>>{{IDS_DATA_FILE_NOT_VALID, MB_ICONHAND | MB_OK}}));
  EXPECT_TRUE(LogHas("ERR  PerformDownload: no image in VKD and the CNE data is left out, nothing to download!"));
  EXPECT_TRUE(LogHas("PerformDownload: user msg=The data file is not valid!"));
  EXPECT_EQ(Count(FromProgram), 0u);
  EXPECT_FALSE(m_Sim.InDownloadMode(kDev));
  EXPECT_EQ(m_Sim.GetStats(kDev).enterDownloadCommands, 0u);
}

INSTANTIATE_TEST_SUITE_P(Protocols, FirmwareE2EProtocol,
                         ::testing::Values(QueryAnswer::kV16, QueryAnswer::kOlderAbsent),
                         [](const auto& info) { return info.param == QueryAnswer::kV16 ? "V16" : "Older"; });

// A device that already reports download mode gets no command to enter it and no wait.
// Whether the device is brought into download mode rests on what it answers when its update
// begins, not on its record from discovery: another program's update may have ended since, the
// device restarted in normal mode, or the device may have been switched into download mode.
struct ModeCase {
  const char* name;
  bool deviceInDownloadMode;
  BOOL recordSays;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class FirmwareE2EMode : public FirmwareE2E, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FirmwareE2EMode, EntersDownloadModeAsTheDeviceAnswers) {
  const ModeCase& c = GetParam();
  m_Config.startInDownloadMode = c.deviceInDownloadMode;
  StartDevice();
  m_Device->DownloadMode = c.recordSays;
  EXPECT_EQ(Update(BuildContainer(TwoSectionContainer(500, 500))), TRUE);
  const size_t commands = c.deviceInDownloadMode ? 0 : 1;
  EXPECT_EQ(m_Sim.GetStats(kDev).enterDownloadCommands, commands);
  EXPECT_EQ(Count([](const FrameRecord& f) { return Carries(f, devsim::kRidEnterDownloadMode); }), commands);
  EXPECT_EQ(m_Page.wait.Calls().empty(), c.deviceInDownloadMode);
  EXPECT_EQ(m_Sim.Download(kDev).v16.size(), 1u);
  EXPECT_EQ(LogHas("its record says otherwise"), c.deviceInDownloadMode != (c.recordSays != FALSE));
}

const ModeCase kModeCases[] = {
    {"InDownloadModeAsRecorded", true, TRUE},
    {"RestartedInNormalModeSinceItsDiscovery", false, TRUE},
    {"InDownloadModeSinceItsDiscovery", true, FALSE},
};

INSTANTIATE_TEST_SUITE_P(Cases, FirmwareE2EMode, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The protocol query: no answer selects V16; RIDs reported with code 0 select the older protocol,
// with one line per RID.
TEST_F(FirmwareE2E, ProtocolQueryUnansweredOrRefused) {
  m_Config.protocol = QueryAnswer::kNoReply;
  StartDevice();
  EXPECT_EQ(IsTargetV16DownloadCompatible(m_Device, Fw().m_NicHandle), TRUE);
  EXPECT_TRUE(LogHas("WRN  IsTargetV16DownloadCompatible:  SendEx command failed."));
  m_Sim.UpdateDevice(kDev, [](DeviceConfig& c) { c.protocol = QueryAnswer::kOlderCodeZero; });
  EXPECT_EQ(IsTargetV16DownloadCompatible(m_Device, Fw().m_NicHandle), FALSE);
  for (const char* rid : {"RID_START_VKD_DOWNLOAD", "RID_DOWNLOAD_VKD_CHUNK", "RID_END_DOWNLOAD", "RID_START_IMAGE"})
    EXPECT_EQ(LogCount(std::string("target indicates no support for ") + rid + ", error code=0"), 1) << rid;
  m_Sim.UpdateDevice(kDev, [](DeviceConfig& c) { c.protocol = QueryAnswer::kV16; });
  EXPECT_EQ(IsTargetV16DownloadCompatible(m_Device, Fw().m_NicHandle), TRUE);
  EXPECT_EQ(LogCount("target indicates no support"), 4);
  // Each query is one read request of the four RID-only records.
  const Bytes query{1, 0, 0x21, 1, 1, 0, 0x22, 1, 1, 0, 0x49, 0, 1, 0, 0x48, 0};
  for (const auto& f : m_Sim.Frames()) {
    if (FromProgram(f) && f.FrameClass() == devsim::kClassRead && f.dst == kDev) {
      EXPECT_EQ(f.Payload(), query);
    }
  }
}

// Each of the four RIDs is looked at on its own: one reported with code 0, or two left out of the
// reply, select the older protocol with one line for each such RID; a code other than 0 or 1 counts
// as no support as well.
TEST_F(FirmwareE2E, ProtocolQueryLooksAtEachRid) {
  StartDevice();
  struct Case {
    std::map<uint16_t, int> codes;
    BOOL v16;
    std::vector<std::string> lines;
  } cases[] = {
      {{{devsim::kRidDownloadVkdChunk, 0}}, FALSE, {"RID_DOWNLOAD_VKD_CHUNK, error code=0"}},
      {{{devsim::kRidStartVkdDownload, -1}, {devsim::kRidStartImage, -1}},
       FALSE,
       {"RID_START_VKD_DOWNLOAD, error code=", "RID_START_IMAGE, error code="}},
      {{{devsim::kRidEndDownload, 2}}, FALSE, {"RID_END_DOWNLOAD, error code=2"}},
      {{}, TRUE, {}},
  };
  int linesBefore = 0;
  for (const auto& c : cases) {
    m_Sim.UpdateDevice(kDev, [&](DeviceConfig& config) { config.queryCodes = c.codes; });
    EXPECT_EQ(IsTargetV16DownloadCompatible(m_Device, Fw().m_NicHandle), c.v16) << c.lines.size();
    for (const auto& line : c.lines)
      EXPECT_EQ(LogCount("WRN  IsTargetV16DownloadCompatible:  target indicates no support for " + line), 1) << line;
    const int lines = LogCount("target indicates no support");
    EXPECT_EQ(lines - linesBefore, static_cast<int>(c.lines.size()));
    linesBefore = lines;
  }
}

// The whole update of a device that does not answer the protocol query goes the V16 way.
TEST_F(FirmwareE2E, UnansweredQueryUpdatesByV16) {
  m_Config.protocol = QueryAnswer::kNoReply;
  StartDevice();
  EXPECT_EQ(Update(BuildContainer(TwoSectionContainer(700, 900))), TRUE);
  const auto download = m_Sim.Download(kDev);
  ASSERT_EQ(download.v16.size(), 1u);
  EXPECT_EQ(download.v16[0].data, m_Container);
}

// A device that never enters download mode: after the 40 s wait the user is asked (box 4023);
// Cancel ends the update with box 4041 and nothing of the container is sent.
TEST_F(FirmwareE2E, NeverEntersDownloadMode) {
  m_Config.faults.neverEnterDownloadMode = true;
  StartDevice();
  m_Ui.Answer(IDCANCEL);
  EXPECT_EQ(Update(BuildContainer(TwoSectionContainer(500, 500))), FALSE);
  EXPECT_EQ(Fw().m_Result, FALSE);
  EXPECT_EQ(Boxes(),
            (std::vector<std::pair<UINT, UINT>>{{IDS_CANNOT_SET_DOWNLOAD_MODE, MB_RETRYCANCEL | MB_ICONEXCLAMATION},
                                                {IDS_LOST_NEP, MB_ICONHAND | MB_OK}}));
  EXPECT_EQ(m_Page.wait.Calls().front(), (ProgressCall{PBM_SETRANGE32, 0, 40}));
  EXPECT_EQ(m_Page.wait.Positions().back(), 40);
  const auto positions = m_Page.wait.Positions();
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_TRUE(LogHas("PerformDownload: m_SelectedNep.WaitForDownloadMode returned 0 after"));
  EXPECT_TRUE(
      LogHas("PerformDownload: Lost NEP after commanding the device to enter download mode!, Aborting operation!"));
  EXPECT_EQ(m_Sim.GetStats(kDev).enterDownloadCommands, 1u);
  EXPECT_EQ(Count([](const FrameRecord& f) {
              return FromProgram(f) && f.FrameClass() == devsim::kClassWrite &&
                     !Carries(f, devsim::kRidEnterDownloadMode);
            }),
            0u);
}

// The acknowledgement and the first reply of a chunk are lost: the program sends the chunk again
// under the same label, the device acknowledges the copy but applies the chunk once.
TEST_F(FirmwareE2E, LostAcknowledgementIsResentUnderTheSameLabel) {
  m_Config.faults.dropOut = [](const FrameRecord& f) { return f.chunkIndex == 2 && f.fate == FrameFate::kApplied; };
  StartDevice();
  EXPECT_EQ(Update(BuildContainer(TwoSectionContainer(3000, 4000))), TRUE);
  const auto download = m_Sim.Download(kDev);
  ASSERT_EQ(download.v16.size(), 1u);
  EXPECT_EQ(download.v16[0].data, m_Container);  // chunk 2 once
  std::vector<FrameRecord> copies;
  for (const auto& f : m_Sim.Frames())
    if (f.chunkIndex == 2 && Carries(f, devsim::kRidDownloadVkdChunk)) copies.push_back(f);
  ASSERT_GE(copies.size(), 2u);
  for (const auto& f : copies) EXPECT_EQ(f.label, copies[0].label);
  EXPECT_EQ(copies[0].fate, FrameFate::kApplied);
  EXPECT_EQ(copies[1].fate, FrameFate::kDuplicate);
  EXPECT_GE(LogCount("SendDownloadFrame: re-sending download packet and re-using label"), 1);
  EXPECT_TRUE(m_Ui.Boxes().empty());
}

// Cancel in box 4025 ends the update: the device stays in download mode and no image is started.
TEST_F(FirmwareE2E, CancelLeavesTheDeviceInDownloadMode) {
  m_Config.faults.failChunkIndex = 0;
  m_Config.faults.failChunkTimes = 1000;
  TheApp().m_bEngineeringMode = FALSE;
  StartDevice();
  m_Ui.Answer(IDCANCEL);
  EXPECT_EQ(Update(BuildContainer(TwoSectionContainer(1000, 1000))), FALSE);
  EXPECT_EQ(Fw().m_Result, FALSE);
  EXPECT_EQ(Boxes(), (std::vector<std::pair<UINT, UINT>>{{IDS_RETRY_UPLOAD, MB_RETRYCANCEL | MB_ICONEXCLAMATION}}));
  EXPECT_TRUE(m_Sim.InDownloadMode(kDev));
  const auto download = m_Sim.Download(kDev);
  EXPECT_EQ(download.startImageCount, 0);
  EXPECT_EQ(download.endValues, (std::vector<uint16_t>{1}));
  EXPECT_TRUE(LogHas("SendImage_V16: command.SendDownloadFrame failed!"));
  EXPECT_EQ(Count([](const FrameRecord& f) { return Carries(f, devsim::kRidStartImage); }), 0u);
}

// The first start-image command is acknowledged but never answered: box 4043, Retry sends it again
// under a new label. The device then stays in download mode: the 15 s wait for the restart runs
// out with the device answering in download mode only, and the update has failed.
TEST_F(FirmwareE2E, StartImageRetryAndNoRestart) {
  TheApp().m_bEngineeringMode = FALSE;
  m_Config.faults.neverLeaveDownloadMode = true;
  auto firstStartImage = std::make_shared<std::atomic<int>>(-1);
  m_Config.faults.dropIn = [firstStartImage](const FrameRecord& f) {
    const auto payload = f.Payload();
    if (f.FrameClass() == devsim::kClassWrite && payload.size() >= 4 && payload[2] == 0x48 && payload[3] == 0 &&
        *firstStartImage < 0)
      *firstStartImage = f.label;
    return false;
  };
  m_Config.faults.dropOut = [firstStartImage](const FrameRecord& f) {
    return f.FrameClass() == devsim::kClassResponse && f.label == *firstStartImage;
  };
  StartDevice();
  m_Ui.Answer(IDRETRY);
  EXPECT_EQ(Update(BuildContainer(TwoSectionContainer(600, 600))), FALSE);
  EXPECT_EQ(Fw().m_Result, FALSE);
  EXPECT_EQ(Boxes(), (std::vector<std::pair<UINT, UINT>>{{IDS_RETRY_START_IMAGE, MB_RETRYCANCEL | MB_ICONEXCLAMATION},
                                                         {IDS_STILL_IN_DOWNLOAD_MODE, MB_ICONHAND | MB_OK}}));
  EXPECT_EQ(m_Ui.Boxes()[0].Text, L"Failed to start newly-downloaded image.  Do you want to retry?");
  std::vector<uint16_t> labels;
  for (const auto& f : m_Sim.Frames())
    if (Carries(f, devsim::kRidStartImage)) labels.push_back(f.label);
  ASSERT_GE(labels.size(), 2u);
  EXPECT_NE(labels.front(), labels.back());
  EXPECT_EQ(m_Sim.Download(kDev).startImageCount, 2);
  EXPECT_TRUE(LogHas("SendStartImage: failed to send Start Image command to target!"));
  EXPECT_TRUE(LogHas("ERR  PerformDownload: Error: failed to find NEP in SelectedNEP.WaitForStartup"));
  EXPECT_TRUE(m_Sim.InDownloadMode(kDev));
}

// In engineering mode the update returns right after the transfer: no poll for the restart.
TEST_F(FirmwareE2E, EngineeringModeSkipsTheRestartWait) {
  StartDevice();
  EXPECT_EQ(Update(BuildContainer(TwoSectionContainer(800, 800))), TRUE);
  std::vector<FrameRecord> frames = m_Sim.Frames();
  auto startImage = std::find_if(frames.begin(), frames.end(),
                                 [](const FrameRecord& f) { return Carries(f, devsim::kRidStartImage); });
  ASSERT_NE(startImage, frames.end());
  EXPECT_EQ(std::count_if(startImage, frames.end(),
                          [](const FrameRecord& f) { return f.IsFromProgram() && f.dst == Mac::Discovery(); }),
            0);
}

// Containers the download refuses before anything reaches the device, whatever protocol it speaks,
// each with box 4021: missing, short, without sections, a section that does not lie in the file, a
// file too large for a start record to announce. The device sees no frame.
TEST_F(FirmwareE2E, ContainersNotValid) {
  m_Config.protocol = QueryAnswer::kOlderAbsent;
  StartDevice();
  struct Case {
    const char* name;
    Bytes bytes;
    bool missing;
    std::uintmax_t sparseSize;  // the file made this long (sparse), when not 0
    const char* line;
  };
  ContainerSpec noSections;
  noSections.fileSize = 400;
  ContainerSpec cutImage = TwoSectionContainer(100, 5000);
  cutImage.fileSize = cutImage.imageOffset + 4000;
  auto cutCneBytes = BuildContainer(TwoSectionContainer(3000, 100));
  {
    // The CNE section claims more than lies between its offset and the end of the file.
    const std::int32_t size = static_cast<std::int32_t>(cutCneBytes.size()) * 2;
    std::memcpy(&cutCneBytes[0x58], &size, 4);
  }
  ContainerSpec oneByteShort = TwoSectionContainer(100, 5000);
  oneByteShort.fileSize = oneByteShort.imageOffset + 5000 - 1;
  ContainerSpec negativeSize = TwoSectionContainer(100, 100);
  negativeSize.fileSize = 2000;
  auto negativeSizeBytes = BuildContainer(negativeSize);
  {
    const std::int32_t size = -2;
    std::memcpy(&negativeSizeBytes[0x38], &size, 4);
  }
  const auto whole = BuildContainer(TwoSectionContainer(1000, 1000));
  const Case cases[] = {
      {"missing", {}, true, 0, "PerformDownload: the file"},
      {"shorter than its header", Bytes(95, 0x11), false, 0,
       "PerformDownload: the VKD is shorter than its header (95 bytes)!"},
      {"empty", Bytes(), false, 0, "PerformDownload: the VKD is shorter than its header (0 bytes)!"},
      {"no sections", BuildContainer(noSections), false, 0, "PerformDownload: No data found in VKD!"},
      {"image cut short", BuildContainer(cutImage), false, 0,
       "ERR  PerformDownload: the image section (offset 212, size 5000) does not lie in the VKD (4212 bytes)!"},
      {"image one byte short", BuildContainer(oneByteShort), false, 0,
       "ERR  PerformDownload: the image section (offset 212, size 5000) does not lie in the VKD (5211 bytes)!"},
      {"CNE size beyond the file", cutCneBytes, false, 0, "ERR  PerformDownload: the CNE data section (offset 96"},
      {"negative image size", negativeSizeBytes, false, 0,
       "ERR  PerformDownload: the image section (offset 212, size -2) does not lie in the VKD (2000 bytes)!"},
      {"2 GiB", whole, false, (std::uintmax_t{1} << 31),
       "ERR  PerformDownload: the VKD is too large (2147483648 bytes, at most 2147483647)!"},
      {"4 GiB", whole, false, (std::uintmax_t{1} << 32) + 7,
       "ERR  PerformDownload: the VKD is too large (4294967303 bytes, at most 2147483647)!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_Sim.ClearFrames();
    const size_t boxesBefore = m_Ui.Boxes().size();
    const auto path = c.missing ? Utf8ToWide(m_Dir.File("nothing-here.vkd")) : WriteFile("bad.vkd", c.bytes);
    if (c.sparseSize != 0) {
      std::error_code error;
      std::filesystem::resize_file(m_Dir.File("bad.vkd"), c.sparseSize, error);
      if (error) {
        ADD_FAILURE() << "no sparse file of " << c.sparseSize << " bytes here: " << error.message();
        continue;
      }
    }
    Fw().m_Result = TRUE;
    EXPECT_EQ(Fw().PerformDownload(path), FALSE);
    EXPECT_EQ(Fw().m_Result, FALSE);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), boxesBefore + 1);
    EXPECT_EQ(boxes.back(), std::make_pair(IDS_DATA_FILE_NOT_VALID, MB_ICONHAND | MB_OK));
    EXPECT_EQ(m_Ui.Boxes().back().Text, L"The data file is not valid!");
    EXPECT_TRUE(LogHas(c.line));
    EXPECT_EQ(Count(FromProgram), 0u);
  }
  std::filesystem::remove(m_Dir.File("bad.vkd"));
  EXPECT_FALSE(m_Sim.InDownloadMode(kDev));
  // Leaving the CNE data out does not make a container whose CNE section is wrong acceptable.
  m_Sim.ClearFrames();
  Fw().m_SkipCne = TRUE;
  EXPECT_EQ(Fw().PerformDownload(WriteFile("cne-out.vkd", cutCneBytes)), FALSE);
  EXPECT_EQ(Count(FromProgram), 0u);
  // A section that ends with the file is whole.
  Fw().m_SkipCne = FALSE;
  ContainerSpec exact = TwoSectionContainer(1000, 1000);
  exact.fileSize = exact.imageOffset + 1000;
  EXPECT_EQ(Fw().PerformDownload(WriteFile("exact.vkd", BuildContainer(exact))), TRUE);
  ASSERT_EQ(m_Sim.Download(kDev).sections.size(), 2u);
}

// The device wait: a device that answers the first poll ends it at once with the bar full; a
// time-out of 500 ms gives the range 0..0 after one poll and one pause.
TEST_F(FirmwareE2E, DeviceWaitRanges) {
  StartDevice();
  const int handle = Fw().m_NicHandle;
  CRecordingProgressCtrl bar;
  EXPECT_EQ(WaitForBoot(&bar, m_Device, handle, 100000000, FALSE, TRUE), TRUE);
  EXPECT_EQ(bar.Calls(),
            (std::vector<ProgressCall>{{PBM_SETRANGE32, 0, 32767}, {PBM_SETPOS, 0, 0}, {PBM_SETPOS, 32767, 0}}));

  // Download mode wanted from a device in normal mode: the wait runs out, having seen the device
  // answer in normal mode.
  bar.Clear();
  BootWaitReport seen;
  EXPECT_EQ(WaitForBoot(&bar, m_Device, handle, 500, TRUE, FALSE, &seen), FALSE);
  const auto calls = bar.Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], (ProgressCall{PBM_SETRANGE32, 0, 0}));
  EXPECT_EQ(calls.back(), (ProgressCall{PBM_SETPOS, 0, 0}));
  EXPECT_TRUE(seen.PollSent);
  EXPECT_TRUE(seen.Answered);
  EXPECT_FALSE(seen.LastInDownloadMode);

  // Normal mode wanted from a device in download mode: its answers are told.
  ASSERT_TRUE(m_Sim.SetDownloadMode(kDev, true));
  EXPECT_EQ(WaitForBoot(nullptr, m_Device, handle, 500, FALSE, TRUE, &seen), FALSE);
  EXPECT_TRUE(seen.PollSent && seen.Answered && seen.LastInDownloadMode);
  // A silent device is asked and says nothing.
  m_Sim.UpdateDevice(kDev, [](DeviceConfig& c) { c.faults.silent = true; });
  EXPECT_EQ(WaitForBoot(nullptr, m_Device, handle, 500, FALSE, TRUE, &seen), FALSE);
  EXPECT_TRUE(seen.PollSent);
  EXPECT_FALSE(seen.Answered);
  // On an adapter whose link is down no poll goes out at all: nothing can be said of the device.
  ASSERT_TRUE(SetLinkUp("nep0", false));
  EXPECT_EQ(WaitForBoot(nullptr, m_Device, handle, 500, FALSE, TRUE, &seen), FALSE);
  EXPECT_FALSE(seen.PollSent);
  EXPECT_FALSE(seen.Answered);
  ASSERT_TRUE(SetLinkUp("nep0", true));
  m_Sim.UpdateDevice(kDev, [](DeviceConfig& c) { c.faults.silent = false; });
  ASSERT_TRUE(m_Sim.SetDownloadMode(kDev, false));

  // With the adapter opened by the wait itself (handle -1), and no bar; it is closed again.
  ASSERT_TRUE(CloseNdisRaw(TheApp().m_Support, handle));
  Fw().m_NicOpened = FALSE;
  EXPECT_EQ(WaitForBoot(nullptr, m_Device, -1, 15000, TRUE, TRUE), TRUE);
  EXPECT_EQ(TheApp().m_Support.FindAdapter(handle), nullptr);
}

// One device, one updater: while another holder has the device's lock, an update sends the device
// nothing, says why and ends FALSE; once the lock is free again the same update goes through.
TEST_F(FirmwareE2E, DeviceUnderAnotherUpdateIsSentNothing) {
  StartDevice();
  const Bytes container = BuildContainer(TwoSectionContainer(200, 1000));
  CMachineLock other;
  ASSERT_EQ(other.TryLock(L"020000000002"), CMachineLock::Result::Taken);
  EXPECT_EQ(Update(container), FALSE);
  EXPECT_EQ(Fw().m_Result, FALSE);
  ASSERT_EQ(m_Ui.Boxes().size(), 1u);
  // This process holds it: the box names it.
  std::string program;
  std::getline(std::ifstream("/proc/self/comm"), program);
  const passwd* user = ::getpwuid(::getuid());
  const std::string holder = "process " + std::to_string(::getpid()) + " (" + program + ") of user " +
                             (user != nullptr ? std::string(user->pw_name) : std::to_string(::getuid()));
  EXPECT_EQ(m_Ui.Boxes()[0].Text,
            L"This Wireless Audio Adapter is being updated by " + Utf8ToWide(holder) +
                L" on this computer. Nothing was sent to it. Try again when that update has finished.");
  EXPECT_EQ(m_Ui.Boxes()[0].Type, static_cast<UINT>(MB_ICONHAND | MB_OK));
  EXPECT_TRUE(LogHas("ERR  PerformDownload: device 020000000002 is being updated by " + holder + ", nothing sent!"));
  ::usleep(200 * 1000);  // anything sent would have reached the device by now
  EXPECT_EQ(Count(FromProgram), 0u);
  EXPECT_FALSE(m_Sim.InDownloadMode(kDev));

  other.Unlock();
  EXPECT_EQ(Update(container), TRUE);
  ASSERT_EQ(m_Sim.Download(kDev).v16.size(), 1u);
  EXPECT_EQ(m_Sim.Download(kDev).v16[0].data, container);
  // The updater let go of the device when it was done.
  EXPECT_EQ(other.TryLock(L"020000000002"), CMachineLock::Result::Taken);
}

// The lock of another process, which then dies without letting go: refused while it lives, free
// as soon as it is gone.
TEST_F(FirmwareE2E, LockOfAnotherProcessEndsWithIt) {
  // The holder is forked before any thread of the test starts.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    CMachineLock lock;
    const char taken = lock.TryLock(L"020000000002") == CMachineLock::Result::Taken ? 'y' : 'n';
    (void)!::write(ready[1], &taken, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char taken = 0;
  ASSERT_EQ(::read(ready[0], &taken, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(taken, 'y');

  StartDevice();
  const Bytes container = BuildContainer(TwoSectionContainer(0, 3000));
  EXPECT_EQ(Update(container), FALSE);
  EXPECT_EQ(Count(FromProgram), 0u);
  // No assertion may return before the holder is killed: it would outlive the test.
  EXPECT_EQ(m_Ui.Boxes().size(), 1u);
  if (!m_Ui.Boxes().empty()) {
    EXPECT_NE(m_Ui.Boxes()[0].Text.find(L"updated by process " + std::to_wstring(holder) + L" ("), std::wstring::npos)
        << WideToUtf8(m_Ui.Boxes()[0].Text);
  }

  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(Update(container), TRUE);
  EXPECT_EQ(m_Ui.Boxes().size(), 1u) << "only the refusal asked the user";
  ASSERT_EQ(m_Sim.Download(kDev).v16.size(), 1u);
  EXPECT_EQ(m_Sim.Download(kDev).v16[0].data, container);
}

// Out of descriptors, the device's lock cannot be made: the update is refused, not run unguarded.
TEST_F(FirmwareE2E, DeviceWhoseLockCannotBeMadeIsSentNothing) {
  StartDevice();
  m_Container = BuildContainer(TwoSectionContainer(200, 1000));
  m_Path = WriteFile("fw.vkd", m_Container);
  Fw().m_FilePath = m_Path;
  // The sanitizer checks a call's dynamic type the first time through /proc, which the limit
  // shuts out: a box asked before lets it learn the type of the boxes' backend.
  AfxMessageBox(L"before", MB_OK);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // the lowest free descriptor, stdin open or not
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  rlimit none = before;
  none.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  const BOOL result = Fw().PerformDownload(m_Path);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_EQ(result, FALSE);
  EXPECT_EQ(Fw().m_Result, FALSE);
  ASSERT_EQ(m_Ui.Boxes().size(), 2u);
  EXPECT_EQ(m_Ui.Boxes()[1].Text, DeviceUnguardedText(Utf8ToWide(std::strerror(EMFILE))));
  EXPECT_EQ(m_Ui.Boxes()[1].Type, static_cast<UINT>(MB_ICONHAND | MB_OK));
  ::usleep(200 * 1000);  // anything sent would have reached the device by now
  EXPECT_EQ(Count(FromProgram), 0u);
  EXPECT_FALSE(m_Sim.InDownloadMode(kDev));
}

// A container whose file name is no UTF-8 opens by the bytes of its name, like any other.
TEST_F(FirmwareE2E, ContainerNameThatIsNoUtf8) {
  StartDevice();
  m_Container = BuildContainer(TwoSectionContainer(100, 2000));
  m_Path = WriteFile("fw-\xFF\xE9t\xC3.vkd", m_Container);
  ASSERT_EQ(FileNameToNative(m_Path), m_Dir.File("fw-\xFF\xE9t\xC3.vkd"));
  Fw().m_FilePath = m_Path;
  EXPECT_EQ(Fw().PerformDownload(m_Path), TRUE);
  EXPECT_TRUE(m_Ui.Boxes().empty());
  ASSERT_EQ(m_Sim.Download(kDev).v16.size(), 1u);
  EXPECT_EQ(m_Sim.Download(kDev).v16[0].data, m_Container);
}

// An older device that ignores the protocol query is taken for a V16 device and answers every V16
// command with ResponseCode 0x08: the start record fails, the end record reports the failure and
// the user is asked (box 4025); Cancel ends the update with FALSE. Nothing was written, nothing
// was started, and the page never said the download was done.
TEST_F(FirmwareE2E, OlderDeviceRefusingV16CommandsIsNoUpdate) {
  m_Config.protocol = QueryAnswer::kIgnore;
  m_Config.faults.refuseV16Commands = true;
  StartDevice();
  m_Ui.Answer(IDCANCEL);
  EXPECT_EQ(Update(BuildContainer(TwoSectionContainer(2000, 3000))), FALSE);
  EXPECT_EQ(Fw().m_Result, FALSE);
  EXPECT_EQ(Boxes(), (std::vector<std::pair<UINT, UINT>>{{IDS_RETRY_UPLOAD, MB_RETRYCANCEL | MB_ICONEXCLAMATION}}));
  EXPECT_TRUE(LogHas("WRN  IsTargetV16DownloadCompatible:  SendEx command failed."));
  EXPECT_TRUE(LogHas("ERR  SendDownloadFrame: the target did not carry out the download frame (ResponseCode 8)"));
  const auto download = m_Sim.Download(kDev);
  EXPECT_TRUE(download.v16.empty());
  EXPECT_EQ(download.endValues, (std::vector<uint16_t>{1}));
  EXPECT_EQ(download.startImageCount, 0);
  EXPECT_EQ(Count([](const FrameRecord& f) { return Carries(f, devsim::kRidDownloadVkdChunk); }), 0u);
  EXPECT_TRUE(m_Sim.InDownloadMode(kDev));
}

// A reply to a download-mode or download command with ResponseCode bit 0x01 or 0x08 means the
// device did not carry it out: each such command fails and the protocol's own failure path runs.
// Other bits leave the reply taken, as before.
struct RefusalCase {
  const char* name;
  QueryAnswer protocol;
  std::function<void(devsim::DeviceFaults&)> fault;
  BOOL result;
  std::vector<UINT> boxes;
  const char* line;  // left in the log, or nullptr
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class FirmwareE2ERefusal : public FirmwareE2E, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FirmwareE2ERefusal, Update) {
  const RefusalCase& c = GetParam();
  m_Config.protocol = c.protocol;
  m_Config.startInDownloadMode = true;
  c.fault(m_Config.faults);
  StartDevice();
  const auto spec = TwoSectionContainer(2000, 4000);
  EXPECT_EQ(Update(BuildContainer(spec)), c.result);
  EXPECT_EQ(Fw().m_Result, c.result);
  std::vector<UINT> boxes;
  for (const auto& box : Boxes()) boxes.push_back(box.first);
  EXPECT_EQ(boxes, c.boxes);
  if (c.line) {
    EXPECT_TRUE(LogHas(c.line)) << c.line;
  }
  const auto download = m_Sim.Download(kDev);
  if (c.result) {
    if (c.protocol == QueryAnswer::kV16) {
      ASSERT_EQ(download.v16.size(), 1u);
      EXPECT_EQ(download.v16[0].data, m_Container);
    } else {
      ASSERT_EQ(download.sections.size(), 2u);
      EXPECT_EQ(download.sections[1].data, SectionRun(spec.imageOffset, spec.imageSize));
    }
  } else {
    EXPECT_EQ(download.startImageCount, 0);
    EXPECT_TRUE(m_Sim.InDownloadMode(kDev));
  }
}

const RefusalCase kRefusalCases[] = {
    {"V16StartRecord08",
     QueryAnswer::kV16,
     [](devsim::DeviceFaults& f) { f.refuseWriteRids = {devsim::kRidStartVkdDownload}; },
     FALSE,
     {IDS_RETRY_UPLOAD},
     "ERR  SendDownloadFrame: the target did not carry out the download frame (ResponseCode 8)"},
    {"V16Chunk01",
     QueryAnswer::kV16,
     [](devsim::DeviceFaults& f) {
       f.failChunkIndex = 2;
       f.failChunkTimes = 1000;
       f.failChunkHow = devsim::ChunkFailure::kResponseCode;
       f.failChunkResponseCode = 0x01;
     },
     FALSE,
     {IDS_RETRY_UPLOAD},
     "SendImage_V16: command.SendDownloadFrame failed!"},
    {"V16StartImage08",
     QueryAnswer::kV16,
     [](devsim::DeviceFaults& f) { f.refuseWriteRids = {devsim::kRidStartImage}; },
     FALSE,
     {IDS_RETRY_START_IMAGE},
     "ERR  SendEx: the target did not carry out the command (ResponseCode 8)"},
    // A sender that answers in the device's name with 0x21 (a refused write as the code's bit 0x20
    // says only for a write request's type byte).
    {"V16Every21",
     QueryAnswer::kV16,
     [](devsim::DeviceFaults& f) { f.responseCode = 0x21; },
     FALSE,
     {IDS_RETRY_UPLOAD},
     "(ResponseCode 21)"},
    {"V16Every04Taken",
     QueryAnswer::kV16,
     [](devsim::DeviceFaults& f) { f.responseCode = 0x04; },
     TRUE,
     {},
     "ReadSNAP: ResponseCode error 4"},
    {"OlderCneStart08",
     QueryAnswer::kOlderAbsent,
     [](devsim::DeviceFaults& f) { f.refuseRids = {devsim::kRidStartCneDownload}; },
     FALSE,
     {IDS_RETRY_INITIATE_DOWNLOAD, IDS_RETRY_UPLOAD},
     "(ResponseCode 8)"},
    {"OlderImageStart01",
     QueryAnswer::kOlderAbsent,
     [](devsim::DeviceFaults& f) {
       f.refuseRids = {devsim::kRidStartImageDownload};
       f.refuseResponseCode = 0x01;
     },
     FALSE,
     {IDS_RETRY_INITIATE_DOWNLOAD, IDS_RETRY_UPLOAD},
     "(ResponseCode 1)"},
    {"OlderDataFrame08",
     QueryAnswer::kOlderAbsent,
     [](devsim::DeviceFaults& f) {
       f.failChunkIndex = 1;
       f.failChunkTimes = 1000;
       f.failChunkHow = devsim::ChunkFailure::kResponseCode;
       f.failChunkResponseCode = 0x08;
     },
     FALSE,
     {IDS_RETRY_UPLOAD},
     "ERR  SendDownloadFrame:  command.SendDownloadFrame failed!"},
    {"OlderEvery02Taken",
     QueryAnswer::kOlderAbsent,
     [](devsim::DeviceFaults& f) { f.responseCode = 0x02; },
     TRUE,
     {},
     "ReadSNAP: ResponseCode error 2"},
};

INSTANTIATE_TEST_SUITE_P(Codes, FirmwareE2ERefusal, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An update counts only when the device runs it. The end of the download refused with bit 0x01
// fails through the protocol's own failure path; bit 0x08 (not implemented) goes on as an end that
// got no answer does. A device that comes back after the update with the firmware it had before,
// while the container holds another, failed the update: a box of our own names both versions.
class FirmwareE2ETruth;
struct TruthCase {
  const char* name;
  QueryAnswer protocol;
  bool engineering;
  std::function<void(DeviceConfig&)> device;
  BOOL result;
  std::vector<UINT> boxes;  // consecutive repeats as one
  const char* line;         // left in the log
  // Faults that need the test's own hands (the program's helper, link or adapter taken away by a
  // hook of the device's frames), set up with the fixture before the device starts.
  std::function<void(FirmwareE2ETruth&)> arrange = {};
  // A fault that may be healed where it happens: TRUE without any box (and without line) passes
  // as well. Either way a TRUE result must leave the device running the container's firmware, and
  // no end of a download is taken for one that the device left unanswered.
  bool orHealed = false;
  // How many questions the user answers with Retry before Cancel.
  int retries = 6;
};

void PrintTo(const TruthCase& c, std::ostream* os) { *os << c.name; }

class FirmwareE2ETruth : public FirmwareE2E, public ::testing::WithParamInterface<TruthCase> {
 public:
  DeviceConfig& Config() { return m_Config; }
  // The program's frames go through the raw-access helper, as an ordinary user's do.
  void ThroughTheHelper() { g_rawHelper = NEP_RAW_HELPER; }
  // Sets the link down now and up again after the time, from a thread of the test.
  void LinkDownFor(const std::string& ifname, std::chrono::milliseconds time) {
    SetLinkUp(ifname, false);
    std::lock_guard<std::mutex> lock(m_LinkBackMutex);
    m_LinkBack = std::thread([ifname, time] {
      std::this_thread::sleep_for(time);
      SetLinkUp(ifname, true);
    });
  }
  // Moves the link to a namespace of the test's after a moment and back after the time away, from
  // a thread of the test: an adapter unplugged and plugged in again.
  void AwayAndBack(const std::string& ifname, std::chrono::milliseconds after, std::chrono::milliseconds away) {
    std::lock_guard<std::mutex> lock(m_LinkBackMutex);
    m_LinkBack = std::thread([this, ifname, after, away] {
      std::this_thread::sleep_for(after);
      if (m_Parked->MoveAway(ifname)) {
        std::this_thread::sleep_for(away);
        m_Parked->BringBack(ifname);
      }
    });
  }
  // The namespace that AwayAndBack moves links to; made before the device starts.
  void Park() { m_Parked = std::make_unique<ParkedNetNs>(); }
  ParkedNetNs& Parked() { return *m_Parked; }
  // Runs the fault after a moment, from a thread of the test.
  void Later(std::chrono::milliseconds after, std::function<void()> fault) {
    std::lock_guard<std::mutex> lock(m_LinkBackMutex);
    m_LinkBack = std::thread([after, fault = std::move(fault)] {
      std::this_thread::sleep_for(after);
      fault();
    });
  }
  // A row's fault has struck (every row that arranges one counts it, so that a fault that never
  // strikes cannot pass for one that was healed).
  void HookRan() { ++m_HooksRun; }
  // Cuts the container's file short, as a shorter file saved over it in place would.
  void CutTheContainerTo(std::uintmax_t size) {
    std::error_code error;
    std::filesystem::resize_file(std::filesystem::path(m_Path), size, error);
    if (error) ADD_FAILURE() << "the container could not be cut: " << error.message();
  }

 protected:
  void TearDown() override {
    JoinLinkBack();
    g_rawHelper = nullptr;
    FirmwareE2E::TearDown();
  }
  void JoinLinkBack() {
    std::lock_guard<std::mutex> lock(m_LinkBackMutex);
    if (m_LinkBack.joinable()) m_LinkBack.join();
  }

  std::pair<uint32_t, uint32_t> DeviceVersion() {
    std::pair<uint32_t, uint32_t> version;
    m_Sim.UpdateDevice(kDev, [&](DeviceConfig& c) { version = {c.fwMajor.value_or(0), c.fwMinor.value_or(0)}; });
    return version;
  }

  std::mutex m_LinkBackMutex;
  std::thread m_LinkBack;
  std::unique_ptr<ParkedNetNs> m_Parked;
  std::atomic<int> m_HooksRun{0};
};

TEST_P(FirmwareE2ETruth, Update) {
  const TruthCase& c = GetParam();
  TheApp().m_bEngineeringMode = c.engineering ? TRUE : FALSE;
  m_Config.protocol = c.protocol;
  m_Config.startInDownloadMode = true;
  c.device(m_Config);
  if (c.arrange) c.arrange(*this);
  StartDevice();
  // A start image sent while the device is dark is retried until it is back.
  for (int i = 0; i < c.retries; ++i) m_Ui.Answer(IDRETRY);
  const auto spec = TwoSectionContainer(2000, 4000);
  const BOOL result = Update(BuildContainer(spec));
  std::vector<UINT> boxes;
  for (const auto& box : Boxes())
    if (boxes.empty() || boxes.back() != box.first) boxes.push_back(box.first);
  JoinLinkBack();
  if (c.arrange) {
    EXPECT_EQ(m_HooksRun.load(), 1) << "the row's fault never struck";
  }
  EXPECT_EQ(Fw().m_Result, result);
  // Whatever the row, the device never had a download ended as good after fewer bytes than its
  // start record announced, and an update that counts left the whole container (or section) with
  // it in its last transfer.
  const auto download = m_Sim.Download(kDev);
  for (const auto& t : download.v16) {
    if (t.endValue != std::optional<uint16_t>(0)) continue;
    EXPECT_EQ(t.announcedSize, m_Container.size());
    EXPECT_EQ(t.data.size(), t.announcedSize) << "an end of the download after fewer bytes than announced";
    EXPECT_TRUE(t.data == m_Container) << "an end of the download after other bytes than the container's";
  }
  const auto run = [&](const devsim::OlderSection& section) {
    return section.rid == devsim::kRidStartImageDownload ? SectionRun(spec.imageOffset, spec.imageSize)
                                                         : SectionRun(spec.cneOffset, spec.cneSize);
  };
  for (const auto& section : download.sections) {
    if (section.endValue != std::optional<uint16_t>(0)) continue;
    EXPECT_TRUE(section.data == run(section)) << "an end of a section after other bytes than the section's";
  }
  if (result == TRUE && c.protocol == QueryAnswer::kV16) {
    ASSERT_FALSE(download.v16.empty());
    EXPECT_TRUE(download.v16.back().data == m_Container) << "TRUE, and the last transfer was not the container";
  } else if (result == TRUE) {
    ASSERT_FALSE(download.sections.empty());
    EXPECT_EQ(download.sections.back().rid, devsim::kRidStartImageDownload);
    EXPECT_TRUE(download.sections.back().data == run(download.sections.back()))
        << "TRUE, and the last section was not the image";
  }
  if (c.orHealed) {
    EXPECT_FALSE(LogHas("Possibly not implemented, continuing normally."));
    if (result == TRUE) {
      VkdHeader header;
      ASSERT_TRUE(VkdHeaderFromBytes(m_Container.data(), m_Container.size(), &header));
      const auto expected = std::make_pair(static_cast<uint32_t>(header.SoftwareVersionMajor),
                                           static_cast<uint32_t>(header.SoftwareVersionMinor));
      EXPECT_EQ(DeviceVersion(), expected) << "TRUE, and the device runs other firmware than the container's";
    }
  }
  if (c.orHealed && result == TRUE && boxes.empty()) return;
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(boxes, c.boxes);
  EXPECT_TRUE(LogHas(c.line)) << c.line;
  if (!boxes.empty() && boxes.back() == IDS_FIRMWARE_NOT_UPDATED) {
    EXPECT_EQ(m_Ui.Boxes().back().Text,
              L"The Wireless Audio Adapter still runs firmware 1.6; the container holds 2.7. The update did not take "
              L"effect.");
    EXPECT_EQ(m_Ui.Boxes().back().Type, static_cast<UINT>(MB_ICONHAND | MB_OK));
  }
}

void PowerLossAt(DeviceConfig& c, uint16_t rid, int occurrence, bool answeredFirst, bool backInDownloadMode) {
  devsim::PowerLoss loss;
  loss.atRid = rid;
  loss.occurrence = occurrence;
  loss.answeredFirst = answeredFirst;
  loss.darkMs = 3000;
  loss.backInDownloadMode = backInDownloadMode;
  c.faults.powerLoss = loss;
}

void RefuseEnd(DeviceConfig& c, uint8_t code) {
  c.faults.refuseWriteRids = {devsim::kRidEndDownload};
  c.faults.refuseResponseCode = code;
}

// The device's hook at the n-th write request that carries the RID: it runs what takes the
// program's means away and the request is lost on the wire.
void AtWrite(FirmwareE2ETruth& t, uint16_t rid, int occurrence, std::function<void()> fault) {
  devsim::FrameHook hook;
  hook.frameClass = devsim::kClassWrite;
  hook.rid = rid;
  hook.occurrence = occurrence;
  hook.hook = [&t, fault = std::move(fault)] {
    t.HookRan();
    fault();
  };
  t.Config().faults.onFrame = hook;
}
// The end of the download: the end of the image section (after that of the CNE section) for the
// older protocol, the one end for V16.
void AtEnd(FirmwareE2ETruth& t, std::function<void()> fault) {
  AtWrite(t, devsim::kRidEndDownload, t.Config().protocol == QueryAnswer::kV16 ? 1 : 2, std::move(fault));
}
void KillTheHelper() {
  for (pid_t pid : ChildrenRunning(NEP_RAW_HELPER)) ::kill(pid, SIGKILL);
}
void RemoveTheAdapter() { RunIp({"link", "del", "nep0"}); }
// The program's adapter is unplugged as soon as the program has the answer to the last command of
// the transfer (its acknowledgement of that answer reaches the device), while the device restarts,
// and plugged in again before the wait for the restart is over.
void AwayAndBackOnceAnswered(FirmwareE2ETruth& t, uint16_t rid, int occurrence) {
  t.Park();
  struct State {
    int seen = 0;
    int label = -1;
    bool done = false;
  };
  auto state = std::make_shared<State>();
  t.Config().faults.dropIn = [&t, rid, occurrence, state](const FrameRecord& f) {
    if (state->done) return false;
    if (state->label < 0 && Carries(f, rid) && f.FrameClass() == devsim::kClassWrite && ++state->seen == occurrence) {
      state->label = f.label;
    } else if (state->label >= 0 && FromProgram(f) && f.FrameClass() == devsim::kClassAck && f.label == state->label) {
      state->done = true;
      t.HookRan();
      t.AwayAndBack("nep0", std::chrono::milliseconds(0), std::chrono::milliseconds(1500));
    }
    return false;
  };
}
// A device that restarts with the firmware it had: its boot loader did not take the image.
void KeepsItsFirmware(DeviceConfig& c) { c.fwVersionAfterRestart = std::make_pair(1u, 6u); }

// The container's file is cut short to its first 1000 bytes (within the CNE section, well short
// of what any attempt announces) as the n-th frame of a kind reaches the device; the frame itself
// goes on as ever.
void CutTheContainerAt(FirmwareE2ETruth& t, int frameClass, std::optional<uint16_t> rid, int occurrence) {
  devsim::FrameHook hook;
  hook.frameClass = frameClass;
  hook.rid = rid;
  hook.occurrence = occurrence;
  hook.drop = false;
  hook.hook = [&t] {
    t.HookRan();
    t.CutTheContainerTo(1000);
  };
  t.Config().faults.onFrame = hook;
}
// The last V16 chunk, or the last data frame of the older image section: the 5th of either for the
// container of the table (6113 bytes, 5 chunks; CNE data in 2 frames, the image in 3).
constexpr int kLastDataFrame = 5;
void CutAtTheLastDataFrame(FirmwareE2ETruth& t) {
  if (t.Config().protocol == QueryAnswer::kV16)
    CutTheContainerAt(t, devsim::kClassWrite, devsim::kRidDownloadVkdChunk, kLastDataFrame);
  else
    CutTheContainerAt(t, devsim::kClassDownloadData, std::nullopt, kLastDataFrame);
}
// The first attempt fails at its last data frame (answered with a refusal), and the file is cut
// short as that frame arrives: the Retry in box 4025 comes after the cut.
void FailTheLastDataFrameOnce(DeviceConfig& c) {
  c.faults.failChunkIndex = c.protocol == QueryAnswer::kV16 ? 4 : 2;  // counted from the start record
  c.faults.failChunkTimes = 1;
  c.faults.failChunkHow = devsim::ChunkFailure::kResponseCode;
}
// The program has the answer to the last command of the transfer (its acknowledgement of it
// reaches the device), and the wait for the restart begins: the fault runs then. The device says
// nothing for the time silent from then on (its restart takes that long).
void OnceTheTransferIsAnswered(FirmwareE2ETruth& t, std::function<void()> fault,
                               std::chrono::milliseconds silent = std::chrono::milliseconds(0)) {
  const bool v16 = t.Config().protocol == QueryAnswer::kV16;
  const uint16_t rid = v16 ? devsim::kRidStartImage : devsim::kRidEndDownload;
  const int occurrence = v16 ? 1 : 2;
  struct State {
    int seen = 0;
    int label = -1;
    bool done = false;
    std::chrono::steady_clock::time_point doneAt;
  };
  auto state = std::make_shared<State>();
  t.Config().faults.dropIn = [&t, rid, occurrence, state, fault = std::move(fault)](const FrameRecord& f) {
    if (state->done) return false;
    if (state->label < 0 && Carries(f, rid) && f.FrameClass() == devsim::kClassWrite && ++state->seen == occurrence) {
      state->label = f.label;
    } else if (state->label >= 0 && FromProgram(f) && f.FrameClass() == devsim::kClassAck && f.label == state->label) {
      state->done = true;
      state->doneAt = std::chrono::steady_clock::now();
      t.HookRan();
      fault();
    }
    return false;
  };
  t.Config().faults.dropOut = [state, silent](const FrameRecord&) {
    return state->done && std::chrono::steady_clock::now() - state->doneAt < silent;
  };
}
// The far end of the program's link goes away (a cable pulled at the device): the program's end
// stays up without its carrier, and what it sends is lost without an error.
void CarrierLostFor(FirmwareE2ETruth& t, std::chrono::seconds time) { t.LinkDownFor("sim0", time); }
// A device that restarts slowly: it is still in download mode in the first seconds of the wait.
void RestartsSlowly(DeviceConfig& c) { c.restartDelayMs = 2500; }
// Longer than any wait for the restart.
constexpr std::chrono::milliseconds kSilentToTheEnd = std::chrono::minutes(5);

const TruthCase kTruthCases[] = {
    // The adapter is gone for a while during the wait for the restart of a device that kept its old
    // firmware: the adapter, opened again by its name, finds the device back with that firmware.
    {"OlderAdapterAwayAndBackDuringTheRestartWait",
     QueryAnswer::kOlderAbsent,
     false,
     KeepsItsFirmware,
     FALSE,
     {IDS_FIRMWARE_NOT_UPDATED},
     "ERR  PerformDownload: the device still reports firmware 1.6 after the update, the VKD holds 2.7: the update did "
     "not take effect!",
     [](FirmwareE2ETruth& t) { AwayAndBackOnceAnswered(t, devsim::kRidEndDownload, 2); }},
    {"OlderAdapterAwayAndBackDuringTheRestartWaitThroughTheHelper",
     QueryAnswer::kOlderAbsent,
     false,
     KeepsItsFirmware,
     FALSE,
     {IDS_FIRMWARE_NOT_UPDATED},
     "ERR  PerformDownload: the device still reports firmware 1.6 after the update, the VKD holds 2.7: the update did "
     "not take effect!",
     [](FirmwareE2ETruth& t) {
       t.ThroughTheHelper();
       AwayAndBackOnceAnswered(t, devsim::kRidEndDownload, 2);
     }},
    {"V16AdapterAwayAndBackDuringTheRestartWaitThroughTheHelper",
     QueryAnswer::kV16,
     false,
     KeepsItsFirmware,
     FALSE,
     {IDS_FIRMWARE_NOT_UPDATED},
     "ERR  PerformDownload: the device still reports firmware 1.6 after the update, the VKD holds 2.7: the update did "
     "not take effect!",
     [](FirmwareE2ETruth& t) {
       t.ThroughTheHelper();
       AwayAndBackOnceAnswered(t, devsim::kRidStartImage, 1);
     }},
    // The end of the image section (the second end) goes with the power; the device comes back in
    // normal mode running what it ran.
    {"OlderPowerLostAtTheEndOfTheImage",
     QueryAnswer::kOlderAbsent,
     false,
     [](DeviceConfig& c) { PowerLossAt(c, devsim::kRidEndDownload, 2, false, false); },
     FALSE,
     {IDS_FIRMWARE_NOT_UPDATED},
     "ERR  PerformDownload: the device still reports firmware 1.6 after the update, the VKD holds 2.7: the update did "
     "not take effect!"},
    // The end of the download goes with the power; the device comes back in download mode, fresh:
    // the start image fails while it is dark, is taken on Retry, and the device starts its old
    // firmware.
    {"V16PowerLostAtTheEnd",
     QueryAnswer::kV16,
     false,
     [](DeviceConfig& c) { PowerLossAt(c, devsim::kRidEndDownload, 1, false, true); },
     FALSE,
     {IDS_RETRY_START_IMAGE, IDS_FIRMWARE_NOT_UPDATED},
     "SendStartImage: failed to send Start Image command to target!"},
    // The end answered, then the power went before the image was written.
    {"V16PowerLostAfterTheEndWasAnswered",
     QueryAnswer::kV16,
     false,
     [](DeviceConfig& c) { PowerLossAt(c, devsim::kRidEndDownload, 1, true, true); },
     FALSE,
     {IDS_RETRY_START_IMAGE, IDS_FIRMWARE_NOT_UPDATED},
     "SendEndDownload: response from EndDownload received."},
    // A re-install of the version the device runs cannot be told from one that did not land.
    {"V16ReinstallOfTheSameVersion",
     QueryAnswer::kV16,
     false,
     [](DeviceConfig& c) {
       c.fwMajor = 2, c.fwMinor = 7;
       PowerLossAt(c, devsim::kRidEndDownload, 1, true, true);
     },
     TRUE,
     {IDS_RETRY_START_IMAGE},
     "SendStartImage: failed to send Start Image command to target!"},
    // A device that comes back with a version other than the one it had ran an update.
    {"OlderVersionChangedOtherwise",
     QueryAnswer::kOlderAbsent,
     false,
     [](DeviceConfig& c) { c.fwVersionAfterRestart = std::make_pair(3u, 0u); },
     TRUE,
     {},
     "SendDownloadFrame: the firmware image download operation has succeeded!"},
    {"V16Updated",
     QueryAnswer::kV16,
     false,
     [](DeviceConfig&) {},
     TRUE,
     {},
     "SendImage_V16: the firmware image download operation has succeeded!"},
    {"OlderUpdated",
     QueryAnswer::kOlderAbsent,
     false,
     [](DeviceConfig&) {},
     TRUE,
     {},
     "SendDownloadFrame: the firmware image download operation has succeeded!"},
    // The device took the whole image and answered its end, but restarted into download mode: its
    // new firmware never ran.
    {"V16BackInDownloadMode",
     QueryAnswer::kV16,
     false,
     [](DeviceConfig& c) { c.faults.neverLeaveDownloadMode = true; },
     FALSE,
     {IDS_STILL_IN_DOWNLOAD_MODE},
     "ERR  PerformDownload: the device is still in download mode after the upload, its new firmware has not "
     "started!"},
    {"OlderBackInDownloadMode",
     QueryAnswer::kOlderAbsent,
     false,
     [](DeviceConfig& c) { c.faults.neverLeaveDownloadMode = true; },
     FALSE,
     {IDS_STILL_IN_DOWNLOAD_MODE},
     "ERR  PerformDownload: the device is still in download mode after the upload, its new firmware has not "
     "started!"},
    // The power goes as the end of the image section is answered, back in download mode: its old
    // firmware is not started by the boot loader either.
    {"OlderPowerLostAfterTheEndBackInDownloadMode",
     QueryAnswer::kOlderAbsent,
     false,
     [](DeviceConfig& c) { PowerLossAt(c, devsim::kRidEndDownload, 2, true, true); },
     FALSE,
     {IDS_STILL_IN_DOWNLOAD_MODE},
     "ERR  PerformDownload: the device is still in download mode after the upload, its new firmware has not "
     "started!"},
    // A device that says nothing through the whole wait for its restart may just take longer: the
    // update stands.
    {"OlderDarkThroughTheRestartWait",
     QueryAnswer::kOlderAbsent,
     false,
     [](DeviceConfig& c) {
       auto ends = std::make_shared<std::atomic<int>>(0);
       c.faults.dropIn = [ends](const FrameRecord& f) {
         if (ends->load() >= 2) return true;
         if (Carries(f, devsim::kRidEndDownload) && f.FrameClass() == devsim::kClassWrite) ++*ends;
         return false;
       };
     },
     TRUE,
     {},
     "ERR  PerformDownload: Error: failed to find NEP in SelectedNEP.WaitForStartup"},
    {"V16EndRefused01",
     QueryAnswer::kV16,
     true,
     [](DeviceConfig& c) { RefuseEnd(c, 0x01); },
     FALSE,
     {IDS_RETRY_UPLOAD},
     "ERR  PerformDownload_V16: the target refused the EndDownload request, the image was not taken!"},
    {"OlderEndRefused01",
     QueryAnswer::kOlderAbsent,
     true,
     [](DeviceConfig& c) { RefuseEnd(c, 0x01); },
     FALSE,
     {IDS_RETRY_UPLOAD},
     "ERR  SendDownloadFrame: the target refused the EndDownload request, the section was not taken!"},
    {"V16EndRefused08",
     QueryAnswer::kV16,
     true,
     [](DeviceConfig& c) { RefuseEnd(c, 0x08); },
     TRUE,
     {},
     "WRN  SendEndDownload: send download end command failed."},
    {"OlderEndRefused08",
     QueryAnswer::kOlderAbsent,
     true,
     [](DeviceConfig& c) { RefuseEnd(c, 0x08); },
     TRUE,
     {},
     "Possibly not implemented, continuing normally."},

    // An end that never reached the device is no end the device left unanswered. The raw-access
    // helper dies as the end goes out, lost on the wire: the section (or the whole file) is sent
    // again through a new helper, or the end is sent again at once.
    {"OlderHelperLostAsTheImageEndGoesOut",
     QueryAnswer::kOlderAbsent,
     false,
     [](DeviceConfig&) {},
     TRUE,
     {IDS_RETRY_UPLOAD},
     "ERR  SendImageSection: the EndDownload request did not reach the target, the section is not finished!",
     [](FirmwareE2ETruth& t) {
       t.ThroughTheHelper();
       AtEnd(t, KillTheHelper);
     },
     true},
    {"V16HelperLostAsTheEndGoesOut",
     QueryAnswer::kV16,
     false,
     [](DeviceConfig&) {},
     TRUE,
     {IDS_RETRY_UPLOAD},
     "ERR  PerformDownload_V16: the EndDownload request did not reach the target, the image is not finished!",
     [](FirmwareE2ETruth& t) {
       t.ThroughTheHelper();
       AtEnd(t, KillTheHelper);
     },
     true},
    // The program's link is down for 2 s as the end goes out: the end goes out again once it is back.
    {"OlderLinkDownAsTheImageEndGoesOut",
     QueryAnswer::kOlderAbsent,
     false,
     [](DeviceConfig&) {},
     TRUE,
     {},
     "WRN  SendEx: the network is down; waiting for it to come back before giving up",
     [](FirmwareE2ETruth& t) { AtEnd(t, [&t] { t.LinkDownFor("nep0", std::chrono::seconds(2)); }); },
     true},
    {"V16LinkDownAsTheEndGoesOut",
     QueryAnswer::kV16,
     false,
     [](DeviceConfig&) {},
     TRUE,
     {},
     "WRN  SendEx: the network is down; waiting for it to come back before giving up",
     [](FirmwareE2ETruth& t) { AtEnd(t, [&t] { t.LinkDownFor("nep0", std::chrono::seconds(2)); }); },
     true},
    // The link stays down past the exchange's wait for it: the end was not delivered, and the
    // section is sent again on Retry once the link is back.
    {"OlderLinkDownLongerThanTheWaitAsTheImageEndGoesOut",
     QueryAnswer::kOlderAbsent,
     false,
     [](DeviceConfig&) {},
     TRUE,
     {IDS_RETRY_UPLOAD},
     "ERR  SendImageSection: the EndDownload request did not reach the target, the section is not finished!",
     [](FirmwareE2ETruth& t) { AtEnd(t, [&t] { t.LinkDownFor("nep0", std::chrono::seconds(9)); }); },
     true},
    // The adapter is removed as the end goes out: every retry fails at once, and Cancel ends it.
    {"OlderAdapterRemovedAsTheImageEndGoesOut",
     QueryAnswer::kOlderAbsent,
     false,
     [](DeviceConfig&) {},
     FALSE,
     {IDS_RETRY_UPLOAD, IDS_RETRY_INITIATE_DOWNLOAD, IDS_RETRY_UPLOAD},
     "ERR  SendImageSection: the EndDownload request did not reach the target, the section is not finished!",
     [](FirmwareE2ETruth& t) { AtEnd(t, RemoveTheAdapter); }},
    {"V16AdapterRemovedAsTheEndGoesOut",
     QueryAnswer::kV16,
     false,
     [](DeviceConfig&) {},
     FALSE,
     {IDS_RETRY_UPLOAD},
     "ERR  PerformDownload_V16: the EndDownload request did not reach the target, the image is not finished!",
     [](FirmwareE2ETruth& t) { AtEnd(t, RemoveTheAdapter); }},
    // The protocol question never reached the device: no download of either protocol follows.
    {"ProtocolQueryNotDelivered",
     QueryAnswer::kV16,
     false,
     [](DeviceConfig&) {},
     FALSE,
     {IDS_LOST_NEP},
     "ERR  IsTargetV16DownloadCompatible: the query did not reach the target; it cannot be reached.",
     [](FirmwareE2ETruth& t) {
       devsim::FrameHook hook;
       hook.frameClass = devsim::kClassRead;
       hook.rid = devsim::kRidStartVkdDownload;
       hook.hook = [&t] {
         t.HookRan();
         RemoveTheAdapter();
       };
       t.Config().faults.onFrame = hook;
     }},

    // The container's file is cut short while the device is updated: every attempt announces and
    // sends the bytes read when the update began. Cut between the first attempt, which fails at its
    // last data frame, and the Retry in box 4025: the Retry sends the whole container again.
    {"V16ContainerCutBeforeTheRetry",
     QueryAnswer::kV16,
     true,
     FailTheLastDataFrameOnce,
     TRUE,
     {IDS_RETRY_UPLOAD},
     "SendImage: user initiated a retry of firmware image download.",
     CutAtTheLastDataFrame},
    {"OlderContainerCutBeforeTheRetry",
     QueryAnswer::kOlderAbsent,
     true,
     FailTheLastDataFrameOnce,
     TRUE,
     {IDS_RETRY_UPLOAD},
     "SendImage: user initiated a retry of firmware image download.",
     CutAtTheLastDataFrame},
    {"V16ContainerCutBeforeTheRetryRestartChecked",
     QueryAnswer::kV16,
     false,
     FailTheLastDataFrameOnce,
     TRUE,
     {IDS_RETRY_UPLOAD},
     "SendImage: user initiated a retry of firmware image download.",
     CutAtTheLastDataFrame},
    {"OlderContainerCutBeforeTheRetryRestartChecked",
     QueryAnswer::kOlderAbsent,
     false,
     FailTheLastDataFrameOnce,
     TRUE,
     {IDS_RETRY_UPLOAD},
     "SendImage: user initiated a retry of firmware image download.",
     CutAtTheLastDataFrame},
    // Cut during the first attempt, after its second data frame (the older protocol's first of the
    // image section): the attempt goes on with the bytes read before.
    {"V16ContainerCutDuringTheUpload",
     QueryAnswer::kV16,
     false,
     [](DeviceConfig&) {},
     TRUE,
     {},
     "SendImage_V16: the firmware image download operation has succeeded!",
     [](FirmwareE2ETruth& t) { CutTheContainerAt(t, devsim::kClassWrite, devsim::kRidDownloadVkdChunk, 2); }},
    {"OlderContainerCutDuringTheUpload",
     QueryAnswer::kOlderAbsent,
     true,
     [](DeviceConfig&) {},
     TRUE,
     {},
     "SendDownloadFrame: the firmware image download operation has succeeded!",
     [](FirmwareE2ETruth& t) { CutTheContainerAt(t, devsim::kClassDownloadData, std::nullopt, 3); }},
    // The carrier is lost as the end of the download goes out. For a few seconds it costs those
    // seconds: the end goes out again once the carrier is back, and the device starts the image.
    {"OlderCarrierLostFor3sAsTheImageEndGoesOutThroughTheHelper",
     QueryAnswer::kOlderAbsent,
     false,
     [](DeviceConfig&) {},
     TRUE,
     {},
     "WRN  SendEx: the network is down; waiting for it to come back before giving up",
     [](FirmwareE2ETruth& t) {
       t.ThroughTheHelper();
       AtEnd(t, [&t] { CarrierLostFor(t, std::chrono::seconds(3)); });
     }},
    {"V16CarrierLostFor3sAsTheEndGoesOutThroughTheHelper",
     QueryAnswer::kV16,
     false,
     [](DeviceConfig&) {},
     TRUE,
     {},
     "WRN  SendEx: the network is down; waiting for it to come back before giving up",
     [](FirmwareE2ETruth& t) {
       t.ThroughTheHelper();
       AtEnd(t, [&t] { CarrierLostFor(t, std::chrono::seconds(3)); });
     }},
    {"OlderCarrierLostFor3sAsTheImageEndGoesOut",
     QueryAnswer::kOlderAbsent,
     false,
     [](DeviceConfig&) {},
     TRUE,
     {},
     "WRN  SendEx: the network is down; waiting for it to come back before giving up",
     [](FirmwareE2ETruth& t) { AtEnd(t, [&t] { CarrierLostFor(t, std::chrono::seconds(3)); }); }},
    {"V16CarrierLostFor3sAsTheEndGoesOut",
     QueryAnswer::kV16,
     false,
     [](DeviceConfig&) {},
     TRUE,
     {},
     "WRN  SendEx: the network is down; waiting for it to come back before giving up",
     [](FirmwareE2ETruth& t) { AtEnd(t, [&t] { CarrierLostFor(t, std::chrono::seconds(3)); }); }},
    // Lost for longer than the exchange waits for it: the end never reached the device, the
    // protocol fails it as an end sent on a link that is down, and the user gives up.
    {"OlderCarrierLostFor25sAsTheImageEndGoesOutThroughTheHelper",
     QueryAnswer::kOlderAbsent,
     false,
     [](DeviceConfig&) {},
     FALSE,
     {IDS_RETRY_UPLOAD},
     "ERR  SendImageSection: the EndDownload request did not reach the target, the section is not finished!",
     [](FirmwareE2ETruth& t) {
       t.ThroughTheHelper();
       AtEnd(t, [&t] { CarrierLostFor(t, std::chrono::seconds(25)); });
     },
     false,
     0},
    {"V16CarrierLostFor25sAsTheEndGoesOut",
     QueryAnswer::kV16,
     false,
     [](DeviceConfig&) {},
     FALSE,
     {IDS_RETRY_UPLOAD},
     "ERR  PerformDownload_V16: the EndDownload request did not reach the target, the image is not finished!",
     [](FirmwareE2ETruth& t) { AtEnd(t, [&t] { CarrierLostFor(t, std::chrono::seconds(25)); }); },
     false,
     0},
    // From a second into the wait for the restart the program cannot listen: its adapter gone, its
    // link down or without its carrier, for the rest of the wait. A device that kept its old
    // firmware and was still silent in that second is never heard, and the update is not
    // confirmed.
    {"V16AdapterGoneFrom1sIntoTheRestartWaitThroughTheHelper",
     QueryAnswer::kV16,
     false,
     KeepsItsFirmware,
     FALSE,
     {IDS_RESTART_UNCHECKED},
     "ERR  PerformDownload: the network adapter ",
     [](FirmwareE2ETruth& t) {
       t.ThroughTheHelper();
       t.Park();
       OnceTheTransferIsAnswered(
           t, [&t] { t.Later(std::chrono::seconds(1), [&t] { t.Parked().MoveAway("nep0"); }); }, kSilentToTheEnd);
     }},
    {"OlderLinkDownFrom1sIntoTheRestartWait",
     QueryAnswer::kOlderAbsent,
     false,
     KeepsItsFirmware,
     FALSE,
     {IDS_RESTART_UNCHECKED},
     "ERR  PerformDownload: the network adapter ",
     [](FirmwareE2ETruth& t) {
       OnceTheTransferIsAnswered(
           t, [&t] { t.Later(std::chrono::seconds(1), [] { SetLinkUp("nep0", false); }); }, kSilentToTheEnd);
     }},
    {"OlderCarrierLostFrom1sIntoTheRestartWaitThroughTheHelper",
     QueryAnswer::kOlderAbsent,
     false,
     KeepsItsFirmware,
     FALSE,
     {IDS_RESTART_UNCHECKED},
     "ERR  PerformDownload: the network adapter ",
     [](FirmwareE2ETruth& t) {
       t.ThroughTheHelper();
       OnceTheTransferIsAnswered(
           t, [&t] { t.Later(std::chrono::seconds(1), [] { SetLinkUp("sim0", false); }); }, kSilentToTheEnd);
     }},
    // Gone for 20 s, longer than the wait listens: the wait goes on, hears the device back, and
    // finds its old firmware.
    {"OlderAdapterGoneFor20sInTheRestartWaitThroughTheHelper",
     QueryAnswer::kOlderAbsent,
     false,
     KeepsItsFirmware,
     FALSE,
     {IDS_FIRMWARE_NOT_UPDATED},
     "ERR  PerformDownload: the device still reports firmware 1.6 after the update, the VKD holds 2.7: the update did "
     "not take effect!",
     [](FirmwareE2ETruth& t) {
       t.ThroughTheHelper();
       t.Park();
       OnceTheTransferIsAnswered(
           t, [&t] { t.AwayAndBack("nep0", std::chrono::seconds(1), std::chrono::seconds(20)); },
           std::chrono::seconds(2));
     }},
    // Gone for 3 s only: the wait goes on until it has listened for its time, and hears the device
    // back with its new firmware.
    {"V16AdapterGoneFor3sInTheRestartWaitThroughTheHelper",
     QueryAnswer::kV16,
     false,
     RestartsSlowly,
     TRUE,
     {},
     "SendImage_V16: the firmware image download operation has succeeded!",
     [](FirmwareE2ETruth& t) {
       t.ThroughTheHelper();
       t.Park();
       OnceTheTransferIsAnswered(t, [&t] { t.AwayAndBack("nep0", std::chrono::seconds(1), std::chrono::seconds(3)); });
     }},
    {"OlderAdapterGoneFor3sInTheRestartWait",
     QueryAnswer::kOlderAbsent,
     false,
     RestartsSlowly,
     TRUE,
     {},
     "SendDownloadFrame: the firmware image download operation has succeeded!",
     [](FirmwareE2ETruth& t) {
       t.Park();
       OnceTheTransferIsAnswered(t, [&t] { t.AwayAndBack("nep0", std::chrono::seconds(1), std::chrono::seconds(3)); });
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, FirmwareE2ETruth, ::testing::ValuesIn(kTruthCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The commands around the transfer fail on a refusal as well; reads keep taking replies whatever
// their code: the protocol query with bit 0x08 set still reads the records it carries.
TEST_F(FirmwareE2E, RefusedCommandsAroundTheTransfer) {
  m_Config.faults.refuseWriteRids = {devsim::kRidEnterDownloadMode, devsim::kRidEndDownload};
  StartDevice();
  EXPECT_EQ(Fw().SetNepInDownloadMode(), FALSE);
  EXPECT_TRUE(LogHas("SetNepInDownloadMode: Cannot set the Wireless Audio Adapter in download mode."));
  EXPECT_EQ(Fw().SendEndDownload(0), FALSE);
  EXPECT_TRUE(LogHas("WRN  SendEndDownload: send download end command failed."));
  EXPECT_EQ(LogCount("ERR  SendEx: the target did not carry out the command (ResponseCode 8)"), 2);
  EXPECT_EQ(m_Sim.GetStats(kDev).enterDownloadCommands, 0u);

  m_Sim.UpdateDevice(kDev, [](DeviceConfig& c) { c.faults.responseCode = 0x08; });
  EXPECT_EQ(IsTargetV16DownloadCompatible(m_Device, Fw().m_NicHandle), TRUE);
  EXPECT_FALSE(LogHas("IsTargetV16DownloadCompatible:  SendEx command failed."));
  EXPECT_FALSE(LogHas("target indicates no support"));
  EXPECT_TRUE(m_Ui.Boxes().empty());
}

// A link drop costs time, not the update: the program's link goes down for a second while the
// transfer runs, and the device receives the container byte for byte. The device answers a frame
// sent again under its label (with its stored reply) and does not send a reply again on its own,
// so a reply lost with the link comes only when the program sends the frame again.
enum class DropPoint {
  kDuringSends,     // the program's sends fail while the link is down
  kBeforeTheReply,  // the device acknowledged a frame; its reply goes out while the link is down
  // The same with the device's end of the link down: the program's end stays up without its
  // carrier, and only the packet library's knowledge of the carrier keeps its frames from being
  // lost without an error.
  kCarrierLostDuringSends,
  kCarrierLostBeforeTheReply,
};

class FirmwareE2ELinkDrop : public FirmwareE2E,
                            public ::testing::WithParamInterface<std::tuple<QueryAnswer, DropPoint>> {};

TEST_P(FirmwareE2ELinkDrop, UploadCompletes) {
  // Named apart, not bound as a pair: clang 14 cannot capture a structured binding in a lambda.
  const QueryAnswer protocol = std::get<0>(GetParam());
  const DropPoint point = std::get<1>(GetParam());
  const bool duringSends = point == DropPoint::kDuringSends || point == DropPoint::kCarrierLostDuringSends;
  const bool carrier = point == DropPoint::kCarrierLostDuringSends || point == DropPoint::kCarrierLostBeforeTheReply;
  const std::string link = carrier ? "sim0" : "nep0";
  constexpr int kChunk = 6;  // the V16 chunk or older data frame around which the link drops
  m_Config.protocol = protocol;
  m_Config.startInDownloadMode = true;
  m_Config.faults.answerDuplicates = true;
  m_Config.replyResends = 0;
  // Set once the link is down: until then the copies of the chunk are lost, so that the program
  // is still sending it when the link goes.
  auto linkDown = std::make_shared<std::atomic<bool>>(false);
  if (duringSends) {
    m_Config.faults.dropIn = [linkDown](const FrameRecord& f) { return f.chunkIndex == kChunk && !*linkDown; };
  } else {
    m_Config.faults.replyDelayFor = [](const FrameRecord& f) { return f.chunkIndex == kChunk ? 900 : 0; };
  }
  StartDevice();

  const auto trigger = [duringSends](const FrameRecord& f) {
    if (f.chunkIndex != kChunk) return false;
    if (duringSends) return f.IsFromProgram() && f.fate == FrameFate::kDropped;
    return !f.IsFromProgram() && f.FrameClass() == devsim::kClassAck;
  };
  std::chrono::steady_clock::time_point downAt, upAt;
  std::thread dropper([&] {
    if (!m_Sim.WaitForFrames(trigger, 1, std::chrono::seconds(60))) return;
    SetLinkUp(link, false);
    downAt = std::chrono::steady_clock::now();
    *linkDown = true;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    upAt = std::chrono::steady_clock::now();
    SetLinkUp(link, true);
  });
  ContainerSpec spec;
  spec.imageOffset = kVkdHeaderBytes;
  spec.imageSize = 20 * 1450;
  const BOOL result = Update(BuildContainer(spec));
  dropper.join();
  ASSERT_TRUE(*linkDown) << "the link never went down";

  EXPECT_EQ(result, TRUE);
  EXPECT_TRUE(m_Ui.Boxes().empty());
  const auto download = m_Sim.Download(kDev);
  if (protocol == QueryAnswer::kV16) {
    ASSERT_EQ(download.v16.size(), 1u);
    EXPECT_EQ(download.v16[0].data, m_Container);
  } else {
    ASSERT_EQ(download.sections.size(), 1u);
    EXPECT_EQ(download.sections[0].data, SectionRun(spec.imageOffset, spec.imageSize));
  }
  if (duringSends) {
    EXPECT_GE(LogCount("ERR  NEPISUPP_SendRawPacket FAILED: code 4cf"), 1);
    EXPECT_GE(LogCount("WRN  SendDownloadFrame: WriteNDIS failed"), 1);
  } else {
    // The reply went out while the link was down, and came again for the frame sent again.
    std::vector<FrameRecord> replies;
    for (const auto& f : m_Sim.Frames())
      if (!f.IsFromProgram() && f.chunkIndex == kChunk && f.FrameClass() == devsim::kClassResponse)
        replies.push_back(f);
    ASSERT_GE(replies.size(), 2u);
    EXPECT_GT(replies[0].time, downAt);
    EXPECT_LT(replies[0].time, upAt);
    EXPECT_EQ(replies[1].fate, FrameFate::kResent);
    EXPECT_TRUE(LogHas("ERR  NEPISUPP_ReceiveRawPacket FAILED: code 4cf"));
    EXPECT_GE(LogCount("WRN  SendDownloadFrame: the network was lost while waiting for the response; re-sending"), 1);
  }
}

std::string LinkDropName(const ::testing::TestParamInfo<std::tuple<QueryAnswer, DropPoint>>& info) {
  static const char* const kPoints[] = {"DuringSends", "BeforeTheReply", "CarrierLostDuringSends",
                                        "CarrierLostBeforeTheReply"};
  return std::string(std::get<0>(info.param) == QueryAnswer::kV16 ? "V16" : "Older") +
         kPoints[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Points, FirmwareE2ELinkDrop,
                         ::testing::Combine(::testing::Values(QueryAnswer::kV16, QueryAnswer::kOlderAbsent),
                                            ::testing::Values(DropPoint::kDuringSends, DropPoint::kBeforeTheReply,
                                                              DropPoint::kCarrierLostDuringSends,
                                                              DropPoint::kCarrierLostBeforeTheReply)),
                         LinkDropName);

// An adapter unplugged and plugged in again between its opening and the update (moved to another
// network namespace and back) is opened again by its name at its next use: the update goes through
// it, directly or through the raw-access helper, and no box blames the device for the adapter.
class FirmwareE2EAdapterBack : public FirmwareE2E, public ::testing::WithParamInterface<bool> {};

TEST_P(FirmwareE2EAdapterBack, TheUpdateGoesThroughTheAdapterOpenedAgain) {
  struct Restore {
    ~Restore() { g_rawHelper = nullptr; }
  } restore;
  if (GetParam()) g_rawHelper = NEP_RAW_HELPER;
  TheApp().m_bEngineeringMode = FALSE;
  StartDevice();
  ParkedNetNs parked;
  ASSERT_TRUE(parked.ok());
  ASSERT_TRUE(parked.MoveAway("nep0"));
  ASSERT_TRUE(parked.BringBack("nep0"));
  EXPECT_EQ(Update(BuildContainer(TwoSectionContainer(1000, 3000))), TRUE);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(LogHas("did not answer the question for its mode"));
  EXPECT_FALSE(LogHas("could not be asked for its mode"));
  EXPECT_EQ(m_Sim.GetStats(kDev).enterDownloadCommands, 1u);
  std::pair<uint32_t, uint32_t> version;
  m_Sim.UpdateDevice(kDev, [&](DeviceConfig& c) { version = {c.fwMajor.value_or(0), c.fwMinor.value_or(0)}; });
  VkdHeader header;
  ASSERT_TRUE(VkdHeaderFromBytes(m_Container.data(), m_Container.size(), &header));
  EXPECT_EQ(version, std::make_pair(static_cast<uint32_t>(header.SoftwareVersionMajor),
                                    static_cast<uint32_t>(header.SoftwareVersionMinor)));
}

INSTANTIATE_TEST_SUITE_P(Paths, FirmwareE2EAdapterBack, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "ThroughTheHelper" : "Direct"); });

}  // namespace
}  // namespace nep::test
