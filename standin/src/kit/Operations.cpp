// The operations' names and what a rule can script of each, read from the
// table (kit/Operations.h).
#include "kit/Operations.h"

#include <ostream>

#include "KOVSeam.h"

namespace kov::standin {

const char* Name(Op op) { return internal::IsOperation(op) ? internal::Facts(op).name : "?"; }
std::ostream& operator<<(std::ostream& os, Op op) { return os << Name(op); }

bool AnswersStatus(Op op) { return internal::IsOperation(op) && internal::Facts(op).answersStatus; }

}  // namespace kov::standin
