#pragma once
// The program's side of the network-adapter support library: counts the PC's adapters, opens an
// adapter by its description, remembers the MAC of every adapter it opened (the source of every
// frame sent through that adapter's handle), closes adapters, and holds the LLC/SNAP header of
// every frame. An adapter handle is the adapter's index in the support library's table after the
// last scan; -1 means none.

#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

// One slot of the adapter cache; Handle -1 marks a free slot.
struct tagAdapterItem {
  int Handle = -1;
  std::wstring MAC;
};

constexpr int kNoAdapter = -1;
constexpr int kSnapHeaderBytes = 8;

// The program's buffer for an adapter's description or name as 8-bit text, terminator included:
// what it reads from the support library (which asks for at least 512 bytes) and what it converts
// a description into to open an adapter by it.
constexpr int kAdapterTextBufferBytes = 1024;

class CNepiSupport {
 public:
  CNepiSupport();
  // Closes no adapter: the support library closes open adapters when it unloads.
  ~CNepiSupport() = default;

  // First-use set-up: SNAP header, adapter count -1, the library version in the log. Gives TRUE.
  BOOL EnsureSupportInit();
  // Scans the adapters (up to three scans, 2 s pause after each) and gives the count of the last
  // successful scan, -1 when none has succeeded since the set-up.
  int GetNumAdapters();

  // The cache slot of a handle, or null.
  const tagAdapterItem* FindAdapter(int handle) const;

  int m_NumAdapters = 0;
  BOOL m_Initialised = FALSE;
  // The last scan failed because raw network access was refused (no right to open raw sockets);
  // the start-up check tells the user how to grant it.
  BOOL m_ScanAccessDenied = FALSE;

  // What grants raw network access to the raw-access helper of this build, the one file that
  // holds it: the script and the build folder it is given, absolute paths fixed when the program
  // was built.
  static const wchar_t* RawAccessGrantScript();
  static const wchar_t* RawAccessBuildDir();
  BYTE m_SnapHeader[kSnapHeaderBytes] = {};
  std::vector<tagAdapterItem> m_AdapterCache;
  std::wstring m_LastMac;
};

// Opens the first adapter whose description contains the 8-bit text (byte-wise, case-sensitive);
// on TRUE *handle holds its index, on FALSE -1.
BOOL OpenNdisDeviceByDesc(const char* description, CNepiSupport& support, int* handle);
// Frees the adapter's cache slot and closes it; FALSE for -1 or a handle without a slot.
BOOL CloseNdisRaw(CNepiSupport& support, int handle);
