#include "platform/ui/DialogTemplate.h"

#include <map>
#include <mutex>

namespace {
struct Registry {
  std::mutex Lock;
  std::map<UINT, const DialogTemplate*> Templates;
};

// Built on first use: templates register themselves during static initialisation, in whatever
// order the objects that hold them are initialised.
Registry& TheRegistry() {
  static Registry* registry = new Registry();
  return *registry;
}
}  // namespace

void RegisterDialogTemplate(const DialogTemplate& dialogTemplate) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.Lock);
  registry.Templates[dialogTemplate.Id] = &dialogTemplate;
}

const DialogTemplate* FindDialogTemplate(UINT id) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.Lock);
  auto it = registry.Templates.find(id);
  return it == registry.Templates.end() ? nullptr : it->second;
}
