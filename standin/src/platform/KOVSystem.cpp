// The meta-class registry and the trace facility. Both live as long as the
// process: meta-classes are cached by their classes, and channels belong to
// whoever created them, so neither is touched by Reset().
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "KOVSystem.h"
#include "kit/Access.h"
#include "repository/ClassIdentity.h"

using kov::standin::Op;
using kov::standin::internal::Enter;

namespace {

// A class identifier that depends only on the class name (FNV-1a, spread).
GUID IdentifierOf(const char* name) {
  std::uint64_t h = 1469598103934665603ULL;
  for (const char* c = name; *c != '\0'; ++c) {
    h ^= static_cast<unsigned char>(*c);
    h *= 1099511628211ULL;
  }
  std::uint64_t g = h * 0x9E3779B97F4A7C15ULL;
  GUID id{};
  id.Data1 = static_cast<std::uint32_t>(h >> 32);
  id.Data2 = static_cast<std::uint16_t>(h >> 16);
  id.Data3 = static_cast<std::uint16_t>(h);
  for (int i = 0; i < 8; ++i) id.Data4[i] = static_cast<std::uint8_t>(g >> (8 * i));
  return id;
}

std::map<std::string, std::unique_ptr<KOVMetaClass>>& Registry() {
  static std::map<std::string, std::unique_ptr<KOVMetaClass>> registry;
  return registry;
}

struct Channel {
  kov::standin::TraceChannel values;
  const KOVTrace* owner;
};
std::vector<Channel>& Channels() {
  static std::vector<Channel> channels;
  return channels;
}

}  // namespace

KOVMetaClass::KOVMetaClass(const GUID& id, std::string name, int classKind, const KOVMetaClass* parent,
                           std::string extendedName, std::string framework, int size)
    : _id(id),
      _name(std::move(name)),
      _classKind(classKind),
      _parent(parent),
      _extendedName(std::move(extendedName)),
      _framework(std::move(framework)),
      _size(size) {}

int KOVMetaClass::IsAKindOf(const char* className) const {
  Enter(Op::MetaIsAKindOf, this, 0, className);
  if (className == nullptr) return 0;
  // A class asked for by the address of one of its own spellings, the
  // registry's text or the static text its ClassName() gives, is known by
  // that address: both stay the same for the life of the process. Only a
  // name given some other way is read.
  for (const KOVMetaClass* m = this; m != nullptr; m = m->_parent) {
    if (className == m->_name.c_str() || className == m->_spelling) return 1;
  }
  for (const KOVMetaClass* m = this; m != nullptr; m = m->_parent) {
    if (std::strcmp(m->_name.c_str(), className) == 0) return 1;
  }
  return 0;
}

KOVMetaClass* fct_RetrieveMetaObject(const char* className, int classKind, const KOVMetaClass* parent,
                                     const char* extendedName, const char* framework, int size) {
  Enter(Op::RetrieveMetaObject, parent, classKind, className);
  const std::string name = className != nullptr ? className : "";
  std::unique_ptr<KOVMetaClass>& slot = Registry()[name];
  if (!slot) {
    slot = std::make_unique<KOVMetaClass>(IdentifierOf(name.c_str()), name, classKind, parent,
                                          extendedName != nullptr ? extendedName : "",
                                          framework != nullptr ? framework : "", size);
  }
  return slot.get();
}

namespace kov::standin::internal {
KOVMetaClass* RegisterClass(const char* className, const KOVMetaClass* parent, int size) {
  return fct_RetrieveMetaObject(className, 1, parent, "KOVNull", "KOVStandIn", size);
}

KOVMetaClass* RegisterSpelledClass(const char* spelling, const KOVMetaClass* parent, int size) {
  KOVMetaClass* meta = RegisterClass(spelling, parent, size);
  Access::Spell(*meta, spelling);
  return meta;
}
}  // namespace kov::standin::internal

namespace kov::standin {

const KOVMetaClass* RegisteredClass(const char* className) {
  if (className == nullptr) return nullptr;
  const auto it = Registry().find(className);
  return it != Registry().end() ? it->second.get() : nullptr;
}

bool TraceFacility::IsRegistered(const std::string& name) const { return !Find(name).name.empty(); }
std::vector<TraceChannel> TraceFacility::Channels() const {
  std::vector<TraceChannel> channels;
  for (const Channel& c : ::Channels()) channels.push_back(c.values);
  return channels;
}
TraceChannel TraceFacility::Find(const std::string& name) const {
  for (const Channel& c : ::Channels()) {
    if (c.values.name == name) return c.values;
  }
  return {};
}
TraceFacility& Traces() {
  static TraceFacility facility;
  return facility;
}
}  // namespace kov::standin

KOVTrace::KOVTrace(const char* name, const char* comment, KOVTraMode mode, const char* output, int size)
    : _name(name != nullptr ? name : "") {
  Enter(Op::TraceCreate, this, mode, _name.c_str());
  Channels().push_back(
      Channel{{_name, comment != nullptr ? comment : "", mode, output != nullptr ? output : "", size}, this});
}

KOVTrace::~KOVTrace() {
  Enter(Op::TraceDestroy, this, 0, _name.c_str());
  std::vector<Channel>& channels = Channels();
  for (auto it = channels.begin(); it != channels.end(); ++it) {
    if (it->owner == this) {
      channels.erase(it);
      break;
    }
  }
}
