#pragma once
// The link the wire benchmarks run over: a private network namespace with a veth pair, the
// program's end "nep0" carrying the given MAC and the simulator's end "sim0".

#include <cstdio>
#include <string>

#include "NetNs.h"

namespace nep::bench {

inline bool SetUpBenchLink(const std::string& programMac) {
  std::string why;
  if (!nep::test::EnterPrivateNetNamespace(&why)) {
    std::fprintf(stderr, "no private network namespace: %s\n", why.c_str());
    return false;
  }
  if (!nep::test::AddVethPair("nep0", "sim0") || !nep::test::SetLinkUp("nep0", false) ||
      !nep::test::RunIp({"link", "set", "nep0", "address", programMac}) || !nep::test::SetLinkUp("nep0", true)) {
    std::fprintf(stderr, "cannot create the veth pair\n");
    return false;
  }
  return true;
}

}  // namespace nep::bench
