// How the stand-in writes what it names in its reports and errors, beside
// the kit's public texts (kov::testkit::StatusText, TypeName in KOVSeam.h).
#ifndef KOV_STANDIN_KIT_TEXTS_H
#define KOV_STANDIN_KIT_TEXTS_H

#include <string>

namespace kov::standin::internal {

// An address as the held report and the stand-in's errors print it.
std::string AddressText(const void* address);

}  // namespace kov::standin::internal

#endif  // KOV_STANDIN_KIT_TEXTS_H
