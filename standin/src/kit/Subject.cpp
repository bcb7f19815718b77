// What a journal query or a rule is about (Subject in KOVSeam.h).
#include <ostream>

#include "KOVSeam.h"

namespace kov::standin {

// Makes the subjects that rules and queries match calls against: one object, no object, or any.
// The constructor refuses null with Misuse, so a lookup that found nothing cannot quietly turn
// into the calls about no object.
Subject::Subject(const void* object) : _object(object) {
  if (object == nullptr) {
    throw Misuse(
        "a null subject: it names no object (a Repo().Find that found nothing?). Say Subject::None() for the calls "
        "about no object, or leave the subject out for any");
  }
}
// A call on a copied list also counts for its original: a subject on list A covers a call about B
// whose copyOf is A.
bool Subject::Covers(const Call& call) const {
  return Covers(call.subject) || (call.copyOf != nullptr && !_any && _object != nullptr && call.copyOf == _object);
}
Subject Subject::None() { return Subject(); }
// Takes null as None() where the constructor would throw.
Subject Subject::Exactly(const void* object) { return object != nullptr ? Subject(object) : None(); }
Subject Subject::Any() {
  Subject any;
  any._any = true;
  return any;
}
std::ostream& operator<<(std::ostream& os, const Subject& subject) {
  if (subject.IsAny()) return os << "Subject::Any()";
  if (subject.Object() == nullptr) return os << "Subject::None()";
  return os << subject.Object();
}

}  // namespace kov::standin
