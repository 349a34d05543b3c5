// A raw-access helper that ends as soon as it starts, without a word on its control socket.

#include <unistd.h>

#include "platform/packetlib/RawHelperProtocol.h"

int main() {
  ::close(packetlib::kRawHelperControlFd);
  return 0;
}
