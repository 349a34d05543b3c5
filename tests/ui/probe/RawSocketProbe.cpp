// A generic Qt plugin of the kind any user can have the program load through QT_PLUGIN_PATH and
// QT_QPA_GENERIC_PLUGINS: inside the program it tries to open a raw packet socket and writes what
// it got, with the program's effective capabilities, to the file that NEP_PROBE_REPORT names.
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QGenericPlugin>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

class RawSocketProbe : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "RawSocketProbe.json")

 public:
  QObject* create(const QString&, const QString&) override {
    const char* path = std::getenv("NEP_PROBE_REPORT");
    if (!path) return nullptr;
    std::string report;
    const int fd = ::socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
    report += fd >= 0 ? "packet socket: opened\n" : "packet socket: errno " + std::to_string(errno) + "\n";
    if (fd >= 0) ::close(fd);
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("Cap", 0) == 0) report += line + "\n";
    std::ofstream(path) << report;
    return nullptr;
  }
};

#include "RawSocketProbe.moc"
