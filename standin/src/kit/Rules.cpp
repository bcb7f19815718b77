// The scripted rules: When and its setters, what installing a rule gives the
// seam, the Scripted handles and the expectations (VerifyRules).
#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "KOVPLMIdentity.h"
#include "KOVSeam.h"
#include "kit/Give.h"
#include "kit/Operations.h"
#include "kit/Poisoned.h"
#include "kit/SeamState.h"
#include "repository/PLMObjects.h"
#include "repository/Store.h"

namespace kov::standin::internal {

// A nonzero serial decides before any address is looked at, so another object with the same serial
// also matches. With serial 7, a call whose own identity is 7 matches, and so does a list call
// whose identity is 0 but which carries a component of serial 7.
bool RuleState::Concerns(const Call& call) const {
  if (terms.identity != 0) {
    if (call.identity == terms.identity) return true;
    return std::any_of(call.components.begin(), call.components.end(),
                       [this](const KOVIPLMComponent* c) { return SerialOf(c) == terms.identity; });
  }
  // No serial was found for the component the rule names, so its address is compared instead,
  // first with the subject and then with the list's members.
  if (call.subject == terms.component) return true;
  return std::find(call.components.begin(), call.components.end(), terms.component) != call.components.end();
}

namespace {
std::string TimesText(int n) { return std::to_string(n) + (n == 1 ? " time" : " times"); }

// The name of a status for a rule's text: the platform's name, or its hex.
std::string StatusName(HRESULT status) {
  const std::string text = kov::testkit::StatusText(status);
  // The name ends where the bracket starts. For a general "failure (0x80040001)", open is 7 and
  // the size 20, so the return below takes 10 characters from position 9: 0x80040001.
  const std::size_t open = text.find(" (");
  std::string name = text.substr(0, open);
  if (name == "success" || name == "failure") return text.substr(open + 2, text.size() - open - 3);
  return name;
}

// Why no rule may make op raise, as Raise's misuse says it; null for an
// operation AnyCall fails.
const char* WhyNoRaise(Op op) {
  switch (Facts(op).injection) {
    case Injection::Injected:
      return nullptr;
    case Injection::RaisesAlready:
      return " raises the null-handle error already, which a rule would only exchange for another";
    case Injection::CountsReferences:
    case Injection::RunsInDestructors:
      return " runs in handles and destructors, where a raise ends the process";
  }
  return nullptr;
}
}  // namespace

// VerifyRules passes forgotten as false for a rule still installed, ResetSeam as true for one it
// drops. An expected count of 1 without atLeast reads "exactly 1 time".
UnmetRule Unmet(const RuleState& r, bool forgotten) {
  return UnmetRule{r.text,
                   (r.terms.atLeast ? "at least " : "exactly ") + TimesText(r.terms.expected),
                   r.fired,
                   r.answer.where.file,
                   r.answer.where.line,
                   forgotten};
}

}  // namespace kov::standin::internal

namespace kov::standin {

using internal::Action;
using internal::Bit;
using internal::Facts;
using internal::RuleAnswer;
using internal::RuleState;
using internal::SeamState;

// Decide builds this when a Raise rule has no message. n is the number of calls that rule has
// matched, not its firings, and op is the operation actually called, so an AnyCall rule names it
// too.
std::string ScriptedErrorMessage(Op op, int n) {
  return std::string("scripted platform error in ") + Name(op) + ", call " + std::to_string(n);
}

When::When(Op op) {
  _terms.op = op;
  _terms.text = std::string("When(") + Name(op) + ")";
}

When When::AnyCall() {
  // kCount stands in for an operation here; the anyCall flag makes Install take its operations
  // from the except mask instead.
  When w(Op::kCount);
  w._terms.anyCall = true;
  w._terms.text = "When::AnyCall()";
  // These operations are excepted from the start, whatever the answer, which is why Raise checks
  // the operation of a single-operation rule alone.
  for (Op op : NotInjected()) w._terms.except |= Bit(op);
  return w;
}

const std::vector<Op>& When::NotInjected() {
  // Built once, on first use. The loop relies on the operations being numbered from 0 up to
  // kCount.
  static const std::vector<Op> ops = [] {
    std::vector<Op> left;
    for (std::size_t i = 0; i < static_cast<std::size_t>(Op::kCount); ++i) {
      const auto op = static_cast<Op>(i);
      if (Facts(op).injection != internal::Injection::Injected) left.push_back(op);
    }
    return left;
  }();
  return ops;
}

When& When::Except(std::initializer_list<Op> ops) { return Except(std::vector<Op>(ops)); }
When& When::Except(const std::vector<Op>& ops) {
  _terms.text += ".Except({";
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // Bits are added to those already set, so repeated Except calls accumulate and a duplicate
    // changes nothing in the mask.
    _terms.except |= Bit(ops[i]);
    _terms.text += std::string(i == 0 ? "" : ", ") + Name(ops[i]);
  }
  _terms.text += "})";
  return *this;
}

When& When::On(Subject subject) {
  _terms.subject = subject;
  std::ostringstream text;
  text << ".On(" << subject << ")";
  _terms.text += text.str();
  return *this;
}

When& When::OnComponent(const KOVIPLMComponent* component) {
  if (component == nullptr) {
    throw Misuse(_terms.text +
                 ".OnComponent(null): a null component names nothing (a Repo().Find that found nothing?); the rule "
                 "would match no call");
  }
  // Both the address and the serial are kept; RuleState::Concerns falls back on the address when
  // the serial is 0.
  _terms.byIdentity = true;
  _terms.component = component;
  _terms.identity = internal::SerialOf(component);
  const internal::Component* c = internal::Store::ComponentOf(component);
  std::ostringstream text;
  text << ".OnComponent(";
  if (c != nullptr) {
    text << '"' << c->Name() << '"';
  } else {
    text << static_cast<const void*>(component);
  }
  text << ")";
  _terms.text += text.str();
  return *this;
}

When& When::OnIdentity(const KOVPLMID& id) {
  if (id.IsNull()) {
    throw Misuse(_terms.text + ".OnIdentity(an empty identifier): it names no identity; the rule would match no call");
  }
  _terms.byIdentity = true;
  // Drops the address an earlier OnComponent left, so the later of the two setters decides what
  // the rule is about.
  _terms.component = nullptr;
  _terms.identity = id.Serial();
  _terms.text += ".OnIdentity(" + std::to_string(id.Serial()) + ")";
  return *this;
}

When& When::If(std::function<bool(const Call&)> predicate) {
  if (!predicate) throw Misuse(_terms.text + ".If(an empty predicate)");
  if (!_terms.predicate) {
    _terms.predicate = std::move(predicate);
  } else {
    // Predicates join as a logical and: the second runs only when the first is true. The old one
    // is moved into the new closure before the assignment replaces it.
    _terms.predicate = [first = std::move(_terms.predicate), second = std::move(predicate)](const Call& c) {
      return first(c) && second(c);
    };
  }
  _terms.text += ".If(...)";
  return *this;
}

When& When::Nth(int n) { return Counting("Nth", n, false); }
When& When::From(int n) { return Counting("From", n, true); }
When& When::Times(int n) { return Expecting("Times", n, false); }
When& When::AtLeast(int n) { return Expecting("AtLeast", n, true); }

When& When::Counting(const char* name, int n, bool from) {
  // The text is composed before the checks so that a Misuse quotes the refused setter, and stored
  // after them so that a refusal leaves the terms unchanged.
  const std::string written = _terms.text + "." + name + "(" + std::to_string(n) + ")";
  if (n < 1) throw Misuse(written + ": calls are counted from 1");
  // An nth of 0 means that no turn was chosen, which is why n must start at 1. Decide raises the
  // rule's count before asking whether it is due, so the first matching call is number 1.
  if (_terms.nth != 0) throw Misuse(written + ": the rule has its Nth or From already");
  _terms.nth = n;
  _terms.from = from;
  _terms.text = written;
  return *this;
}

When& When::Expecting(const char* name, int n, bool atLeast) {
  const std::string written = _terms.text + "." + name + "(" + std::to_string(n) + ")";
  // Times(0) is allowed and expects that the rule does not fire; AtLeast(0) is refused because it
  // would demand nothing.
  if (n < (atLeast ? 1 : 0)) {
    throw Misuse(written + (atLeast ? ": at least 1, or no expectation" : ": a rule fires 0 times or more"));
  }
  // A negative count means no expectation yet, so an earlier Times(0) also blocks a second one.
  if (_terms.expected >= 0) throw Misuse(written + ": the rule has an expectation already");
  _terms.expected = n;
  _terms.atLeast = atLeast;
  _terms.text = written;
  return *this;
}

Scripted When::Install(RuleAnswer&& answer) {
  // Decide is walking the rule list while a predicate runs, and adding a rule would change that
  // list under it.
  if (internal::InPredicate()) internal::RefusedInPredicate(("installing " + _terms.text + answer.written).c_str());
  if (_installed) {
    throw Misuse(_terms.text + answer.written +
                 ": this When installed its rule already, which took what the When was given; build a When for each "
                 "rule");
  }
  _installed = true;
  // The terms are moved out here, so _installed must refuse a second install, which would find
  // them emptied.
  auto rule = std::make_shared<RuleState>(std::move(_terms), std::move(answer));
  // What is left of the terms names the rule installed, for the
  // misuse of a second install.
  _terms.text = rule->text;
  SeamState& s = internal::State();
  // With no rule and no journal, steps of a type chain may have passed unseen, so a step left from
  // earlier must not lend its identity to the next call.
  if (s.rules.empty() && !s.journal.Recording()) s.chain = internal::TypeChain();  // as in Journal::Record
  // Decide walks the list from the back, so of several rules whose turn has come the latest
  // installed decides the call.
  s.rules.push_back(rule);
  // EnterObservedFully skips Decide for an operation whose bit is missing here. AnyCall sets each
  // bit outside its except mask; another rule adds its one operation.
  s.ruleOps |= rule->terms.anyCall ? ~rule->terms.except : Bit(rule->terms.op);
  // Must follow the push: Reobserve turns observation on by finding the rule list not empty.
  internal::Reobserve();
  // The handle shares the rule with the seam, so its counts can still be read after ResetSeam
  // drops the rule from the list.
  return Scripted(std::move(rule));
}

// The status also settles whether the operation runs: a success code lets the work go ahead and
// replaces its success status, while a failure code skips the work.
Scripted When::Return(HRESULT status, Where where) {
  return Install(
      RuleAnswer{Action::Return, status, {}, nullptr, ".Return(" + internal::StatusName(status) + ")", where});
}
// Skips the work for success codes too, so the caller can see S_OK with nothing done.
Scripted When::ReturnWithoutWork(HRESULT status, Where where) {
  return Install(RuleAnswer{Action::ReturnWithoutWork,
                            status,
                            {},
                            nullptr,
                            ".ReturnWithoutWork(" + internal::StatusName(status) + ")",
                            where});
}
// The work runs whatever the status. If it fails by itself, Verdict::Status keeps that failure
// over the scripted one.
Scripted When::ReturnAfterWork(HRESULT status, Where where) {
  return Install(RuleAnswer{
      Action::ReturnAfterWork, status, {}, nullptr, ".ReturnAfterWork(" + internal::StatusName(status) + ")", where});
}
Scripted When::Raise(const std::string& message, Where where) {
  const std::string written = message.empty() ? ".Raise()" : ".Raise(\"" + message + "\")";
  if (!_terms.anyCall) {
    if (const char* why = internal::WhyNoRaise(_terms.op)) {
      throw Misuse(_terms.text + written + ": " + Name(_terms.op) + why +
                   ". The operations of When::NotInjected() take no raise; script the call before or after it");
    }
  }
  return Install(RuleAnswer{Action::Raise, S_OK, message, nullptr, written, where});
}
Scripted When::Give(KOVBaseUnknown* object, Where where) {
  if (object == nullptr) {
    throw Misuse(_terms.text +
                 ".Give(null): a null object names nothing (a Repo().Find that found nothing?); "
                 "ReturnWithoutWork(S_OK) is a success that gives nothing");
  }
  if (_terms.anyCall) throw Misuse(_terms.text + ".Give: a rule that gives an object is on one operation");
  // This test comes before the others because they read the object, which must not happen once its
  // last reference is gone.
  if (internal::IsPoisoned(object)) {
    if (!internal::SetApartAt(object)) throw Misuse(_terms.text + ".Give: " + internal::StaleText(object));
    throw Misuse(_terms.text +
                 ".Give: the object was released past its last reference: it is gone, and the rule would hand it "
                 "out. Give an object that lives until the rule is forgotten");
  }
  // A component whose generation differs from the store's belongs to a repository from before a
  // Reset.
  if (const internal::Component* c = internal::ExactlyA<internal::Component>(object);
      c != nullptr && c->Generation() != internal::Store::generation) {
    internal::Store::StaleComponent(c);
  }
  if (object->RefCount() == 0) {
    throw Misuse(_terms.text +
                 ".Give: the object has no reference left: its last release ended it. Give an object "
                 "that lives until the rule is forgotten");
  }
  // Each operation's facts tell whether it hands out an object and, through accepts, which kinds
  // it takes; a null accepts sets no limit on the kind.
  const internal::GiveRule& gives = Facts(_terms.op).give;
  if (gives.kind == internal::GiveRule::Kind::Nothing) {
    throw Misuse(_terms.text + ".Give: " + Name(_terms.op) + " hands out no new reference to an object");
  }
  if (gives.accepts != nullptr && !gives.accepts(object)) internal::GivenNotA(_terms.op, gives.className());
  std::ostringstream text;
  text << ".Give(" << static_cast<const void*>(object) << ")";
  // The rule lends this object at each firing, so the caller must keep it alive until the rule is
  // forgotten.
  return Install(RuleAnswer{Action::Give, S_OK, {}, object, text.str(), where});
}

Scripted& Scripted::Times(int n) { return Expecting("Times", n, false); }
Scripted& Scripted::AtLeast(int n) { return Expecting("AtLeast", n, true); }

Scripted& Scripted::Expecting(const char* name, int n, bool atLeast) {
  if (!_rule) throw Misuse(std::string(".") + name + "(" + std::to_string(n) + ") on a rule never installed");
  const std::string written = _rule->text + "." + name + "(" + std::to_string(n) + ")";
  // ResetSeam has already judged the rule and taken it off the list VerifyRules reads.
  if (_rule->forgotten) {
    throw Misuse(written + ": the rule was forgotten (ResetSeam, Reset): an expectation on it could never be checked");
  }
  if (n < (atLeast ? 1 : 0)) {
    throw Misuse(written + (atLeast ? ": at least 1, or no expectation" : ": a rule fires 0 times or more"));
  }
  // An expectation set on the When before installing counts here too, so a rule has at most one.
  if (_rule->terms.expected >= 0) throw Misuse(written + ": the rule has an expectation already");
  _rule->terms.expected = n;
  _rule->terms.atLeast = atLeast;
  _rule->text = written;
  return *this;
}

// Matched counts calls that fit the rule, Firings those it decided. When two due rules fit one
// call, both gain a match but only the newer gains a firing.
int Scripted::Matched() const { return _rule ? _rule->seen : 0; }
int Scripted::Firings() const { return _rule ? _rule->fired : 0; }
std::optional<Call> Scripted::FirstFiring() const {
  if (!_rule || _rule->fired == 0) return std::nullopt;
  return _rule->first;
}
std::string Scripted::Text() const { return _rule ? _rule->text : std::string(); }
std::ostream& operator<<(std::ostream& os, const Scripted& rule) { return os << rule.Text(); }

std::vector<UnmetRule> VerifyRules() {
  SeamState& s = internal::State();
  std::vector<UnmetRule> unmet;
  // The swap empties the seam's list, so an expectation that a reset found unmet is reported once,
  // ahead of the rules still installed.
  unmet.swap(s.forgotten);
  for (const std::shared_ptr<RuleState>& r : s.rules) {
    if (r->Met()) continue;
    // Keeps a later ResetSeam from reporting this rule again. It does not silence another
    // VerifyRules, which lists the rule again while it stays unmet.
    r->verified = true;
    unmet.push_back(internal::Unmet(*r, false));
  }
  return unmet;
}

std::ostream& operator<<(std::ostream& os, const UnmetRule& unmet) {
  // Gives, for example, "a.cpp:12: When(X).Times(2): expected to fire exactly 2 times, fired 1
  // time", led by the place the rule was installed.
  os << unmet.file << ":" << unmet.line << ": " << unmet.rule << ": expected to fire " << unmet.expected << ", fired "
     << internal::TimesText(unmet.fired);
  if (unmet.forgotten) os << " when a Reset or ResetSeam forgot it";
  return os;
}

}  // namespace kov::standin
