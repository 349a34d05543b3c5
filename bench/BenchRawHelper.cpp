// With NEP_BENCH_RAW_HELPER=1 the benchmark opens its adapters through the raw-access helper, as
// the program does when it runs without raw access, although the benchmark itself runs as root:
// the figures of the relay beside those of the program's own sockets.
#include <cstdlib>
#include <cstring>

extern "C" __attribute__((visibility("default"))) const char* NepRawHelperOverride() {
  static const bool relayed = [] {
    const char* value = std::getenv("NEP_BENCH_RAW_HELPER");
    return value && std::strcmp(value, "1") == 0;
  }();
  return relayed ? NEP_RAW_HELPER : nullptr;
}
