#pragma once
// An exclusive lock that every process sees that reaches the same network (the same network
// namespace), whoever runs it: a unix socket bound and listening under the lock's name in the
// abstract namespace. No file stands for it, so nothing on disk can block it, fake it or take it
// away; the kernel frees the name however the holder ends. A program that finds the name taken
// learns from the kernel which process of which user holds it.

#include <string>

#include "platform/base/WinTypes.h"

class CMachineLock {
 public:
  enum class Result {
    Taken,        // this object holds the lock now
    Busy,         // another holder has it (Holder() says who, as far as the kernel tells)
    Unavailable,  // no socket could be made or bound (LastErrno() says why)
  };

  // Who holds a lock that was found busy.
  struct Holder {
    bool Known = false;    // the kernel named the holder; otherwise the fields are empty
    DWORD ProcessId = 0;   // 0 when unknown: a holder in a process namespace this one cannot see,
                           // or one that never answers (only its user is known then)
    std::wstring Program;  // the holder's program name, empty when it cannot be read
    std::wstring User;     // the holder's user name, else its numeric user id
    // "process 1234 (NepInstaller) of user alice", "a process of user bob"; empty when not Known.
    std::wstring Describe() const;
  };

  CMachineLock() = default;
  ~CMachineLock();  // lets go
  CMachineLock(const CMachineLock&) = delete;
  CMachineLock& operator=(const CMachineLock&) = delete;

  // Takes the lock of that name without waiting. An object holds one lock at a time.
  Result TryLock(const std::wstring& name);
  void Unlock();
  bool IsHeld() const { return m_Fd >= 0; }
  // After Busy: the holder.
  const Holder& BusyHolder() const { return m_Holder; }
  // After Unavailable: the errno of the step that failed.
  int LastErrno() const { return m_Errno; }

 private:
  int m_Fd = -1;
  Holder m_Holder;
  int m_Errno = 0;
};
