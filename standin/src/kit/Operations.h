// The stand-in's table of operations: every column of KOVOperations.def read
// into one entry per operation, in the order of Op. Whatever the stand-in
// knows of an operation it reads here: the seam (a call's identity and
// components, the type chain), the rules (what AnyCall leaves out, what Give
// may hand out, what Raise refuses), the journal's names, the held report
// (what a call makes) and the checks of what a call receives.
#ifndef KOV_STANDIN_KIT_OPERATIONS_H
#define KOV_STANDIN_KIT_OPERATIONS_H

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "KOVObjectModel.h"
#include "KOVPLMIdentity.h"
#include "KOVSeam.h"

namespace kov::standin::internal {

// The columns of KOVOperations.def, each value named as the rows spell it.

// The platform header whose services an operation belongs to.
enum class Header : std::uint8_t { ObjectModel, System, Strings, Collections, PLMIdentity, NavigatorServices, Dialog };
// Whether When::AnyCall() fails the operation, or why it leaves it out.
enum class Injection : std::uint8_t { Injected, CountsReferences, RunsInDestructors, RaisesAlready };
// Whether what the operation gives is made while it runs.
enum class Making : std::uint8_t { Lends, Makes, MakesSubject };
// What the operation's subject is, where it tells the call's identity and
// components.
enum class SubjectKind : std::uint8_t { Other, Identifier, Component, Adaptor, Descriptor, ComponentList, List };
// What the operation's key number is.
enum class KeyKind : std::uint8_t { Other, Position, Size, Count };

// What a Give rule may hand out for an operation.
struct GiveRule {
  enum class Kind : std::uint8_t { Nothing, AskedInterface, AnyObject, OfClass };
  Kind kind = Kind::Nothing;
  // OfClass: whether an object is of the class, and the class's name.
  bool (*accepts)(KOVBaseUnknown* object) = nullptr;
  const char* (*className)() = nullptr;
};

// The Answer and Gives columns' values.
namespace answer {
inline constexpr bool Status = true;
inline constexpr bool NoStatus = false;
}  // namespace answer
namespace gives {
template <class T>
bool IsA(KOVBaseUnknown* object) {
  return dynamic_cast<T*>(object) != nullptr;
}
inline constexpr GiveRule Nothing{GiveRule::Kind::Nothing};
inline constexpr GiveRule AskedInterface{GiveRule::Kind::AskedInterface};
inline constexpr GiveRule AnyObject{GiveRule::Kind::AnyObject};
template <class T>
inline constexpr GiveRule As{GiveRule::Kind::OfClass, &IsA<T>, &T::ClassName};
}  // namespace gives

// One row of KOVOperations.def.
struct Operation {
  const char* name = "?";
  Header header = Header::ObjectModel;
  bool answersStatus = false;
  Injection injection = Injection::Injected;
  GiveRule give;
  Making making = Making::Lends;
  SubjectKind subject = SubjectKind::Other;
  KeyKind key = KeyKind::Other;
};

inline constexpr Operation kOperations[] = {
#define KOV_OPERATION(Name, Header_, Answer, Injection_, Gives, Makes, Subject, Key) \
  {#Name,        Header::Header_, answer::Answer,       Injection::Injection_,       \
   gives::Gives, Making::Makes,   SubjectKind::Subject, KeyKind::Key},
#include "KOVOperations.def"
};
static_assert(std::size(kOperations) == static_cast<std::size_t>(Op::kCount), "one row per operation");

// Whether op names an operation (kCount and what lies beyond name none).
constexpr bool IsOperation(Op op) { return static_cast<std::size_t>(op) < std::size(kOperations); }
// The row of op, which must name an operation.
constexpr const Operation& Facts(Op op) { return kOperations[static_cast<std::size_t>(op)]; }

// A set of operations, one bit each.
using OpSet = std::uint64_t;
static_assert(std::size(kOperations) <= 64, "an OpSet has a bit for every operation");
constexpr OpSet Bit(Op op) { return OpSet{1} << static_cast<unsigned>(op); }

}  // namespace kov::standin::internal

#endif  // KOV_STANDIN_KIT_OPERATIONS_H
