#pragma once
// An exclusive lock that every process of this machine sees, whoever runs it: an flock on a file
// of the lock's name in the machine's lock directory (/run/lock, else /tmp). The kernel lets go of
// it when the holder ends, however it ends; a holder that lets go cleanly removes the file.

#include <string>

#include "platform/base/WinTypes.h"

class CMachineLock {
 public:
  enum class Result {
    Taken,        // this object holds the lock now
    Busy,         // another holder has it
    Unavailable,  // the lock's file cannot be used (no lock directory, a file that is none)
  };

  CMachineLock() = default;
  ~CMachineLock();  // lets go
  CMachineLock(const CMachineLock&) = delete;
  CMachineLock& operator=(const CMachineLock&) = delete;

  // Takes the lock of that name without waiting. The name keeps letters, digits, '.', '-' and
  // '_'; any other character counts as '_'. An object holds one lock at a time.
  Result TryLock(const std::wstring& name);
  void Unlock();
  bool IsHeld() const { return m_Fd >= 0; }

 private:
  int m_Fd = -1;
  std::string m_Path;
};
