// Strings: their making and end, and the comparison of Unicode strings.
#include "KOVStrings.h"

#include "KOVSeam.h"
#include "kit/Seam.h"

using kov::standin::Op;
using kov::standin::internal::Enter;

// Reports the making and end of each KOVString to the seam, whereas a KOVUnicodeString reports
// only its comparisons.
KOVString::KOVString() { Enter(Op::StringCreate, this); }
// Null becomes empty text, and the text is set before Enter reads it.
KOVString::KOVString(const char* text) : _text(text != nullptr ? text : "") {
  Enter(Op::StringCreate, this, 0, _text.c_str());
}
KOVString::KOVString(const KOVString& other) : _text(other._text) { Enter(Op::StringCreate, this, 0, _text.c_str()); }
KOVString& KOVString::operator=(const KOVString& other) = default;
KOVString::~KOVString() { Enter(Op::StringDestroy, this, 0, _text.c_str()); }

KOVUnicodeString::KOVUnicodeString(const char* utf8) : _text(utf8 != nullptr ? utf8 : "") {}
KOVUnicodeString::KOVUnicodeString(std::string utf8) : _text(std::move(utf8)) {}

int KOVUnicodeString::Compare(const KOVUnicodeString& other) const {
  Enter(Op::UnicodeCompare, this, 0, other._text.c_str());
  // Answers 1 for equal and 0 for different, the reverse of strcmp's zero for a match.
  return _text == other._text ? 1 : 0;
}
