// The texts the kit prints: statuses, type names and addresses.
#include "kit/Texts.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <typeinfo>
#include <utility>

#include "KOVSeam.h"

namespace kov::testkit {

// Turns statuses, type information and addresses into the text that messages print, each as a
// string the caller owns. The functions are independent of each other; the one thing kept between
// calls is a constant table of status names.
std::string StatusText(HRESULT status) {
  static const std::pair<HRESULT, const char*> kNames[] = {
      {S_OK, "S_OK"},
      {S_FALSE, "S_FALSE"},
      {E_NOTIMPL, "E_NOTIMPL"},
      {E_NOINTERFACE, "E_NOINTERFACE"},
      {E_POINTER, "E_POINTER"},
      {E_ABORT, "E_ABORT"},
      {E_FAIL, "E_FAIL"},
      {E_UNEXPECTED, "E_UNEXPECTED"},
      {E_ACCESSDENIED, "E_ACCESSDENIED"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_INVALIDARG, "E_INVALIDARG"},
  };
  // The fallback for a code the table lacks: 2 prints as "success (0x00000002)".
  const char* name = SUCCEEDED(status) ? "success" : "failure";
  for (const auto& [code, text] : kNames) {
    if (code == status) name = text;
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
  return std::string(name) + " (" + hex + ")";
}

std::ostream& operator<<(std::ostream& os, const Status& status) { return os << StatusText(status.value); }

std::string TypeName(const std::type_info& type) {
  int status = 0;
  // With no buffer passed in, the demangler allocates the result, which is copied into name before
  // it is freed; on failure the mangled name is used.
  char* spelled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && spelled != nullptr ? spelled : type.name();
  std::free(spelled);  // NOLINT(cppcoreguidelines-no-malloc): __cxa_demangle allocates with malloc
  return name;
}

}  // namespace kov::testkit

namespace kov::standin::internal {

std::string AddressText(const void* address) {
  // Room for "0x", two digits per byte and the terminator: 19 characters with 8-byte pointers.
  char text[2 + 2 * sizeof(void*) + 1];
  std::snprintf(text, sizeof text, "%p", address);
  return text;
}

}  // namespace kov::standin::internal
