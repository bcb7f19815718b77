/// \file
/// The GoogleTest fixture for testing an application command on the stand-in
/// platform: a freshly reset stand-in with the journal recording, and the live
/// gauges as they stood before the test, so that a test can assert what it left
/// held. A test states its own product structure with a Scenario
/// (KOVScenario.h, included here).
///
/// After each test it checks, object by object, that nothing is held beyond
/// what was held before the test: every platform object of every kind, and
/// every PLM identifier, type identifier, mask, value list and pointer list,
/// made or registered while tracking is on (the fixture turns it on); not
/// strings, which hold no platform object (one never deleted is a leak of
/// its memory, which a leak checker finds). What a fixture held before the
/// test and gives back during it is no failure; an object released past what
/// the platform keeps always is, even when an AddRef made good for it later.
/// A failure is reported at the test's own file and line, one line per
/// object, named as a user knows it, with the call that handed it out (see
/// HeldReport in KOVStandIn.h). What a check reported is not reported again
/// (standin::MarkReported): neither what this one reported, by an enclosing
/// check, nor what a failure-point sweep in the test reported already
/// (KOVFailurePoints.h). A test that leaves something alive on purpose says
/// so with AllowHeldAfterTest(). A test that stopped
/// at a fatal failure is not checked: it skipped its own clean-up. A derived
/// fixture that overrides TearDown calls StandInTest::TearDown() last, once
/// it has released what it holds: members of a fixture are destroyed after
/// the check, so a reference one takes during the test counts as held.
///
/// What it catches beyond what is held, with tracking on (the poisoning of
/// KOVStandIn.h, "Use after release"):
///  - an object the platform frees at its last release (a read object, an
///    agent, a path or set made for the command, the command's own objects)
///    used after it: each method call on it and each platform call that
///    receives it raises Misuse at the use, naming the object and the call
///    that released it, and the check after the test reports it even when
///    the command swallowed that error; its storage stays poisoned until the
///    Reset after the next, so nothing reads freed memory;
///  - an object released once too often, a component included, even when
///    made good later by an AddRef;
///  - any pointer the repository lent from before a Reset (a component, a
///    node's objects), on every path.
/// The strict mode (StrictComponents, on for every test) also catches a
/// component the command reached through the platform (the agent's picks, a
/// read object's component, an occurrence's related object) and used after
/// every reference it had on it came back: the repository's own hold keeps
/// the component alive, so without the strict mode that use answers as if
/// nothing were wrong. A component the test took from the repository's API
/// (Repo().Find, a node's Component()) is the test's and never reported so.
/// Turn it off (standin::StrictComponents(false), in the test or in a
/// fixture's constructor) for a command that keeps component pointers beyond
/// its references on purpose, relying on the session to keep what it loaded.
///
/// Before that check it fails a test whose rules did not fire as they were
/// expected to (When::Times, When::AtLeast), naming each rule as written at
/// the line that installed it (ExpectRulesMet), also when a Reset or a
/// ResetSeam in the test's body forgot it before it was met. Tracking stays
/// on through the test: TrackObjects(false) raises Misuse unless the test
/// called AllowHeldAfterTest() first.
///
/// The fixture serves one thread, as the stand-in does.
///
/// Namespace: kov::testkit, what a test hands to GoogleTest; the stand-in it
/// drives is kov::standin's.
#ifndef KOV_STAND_IN_TEST_H
#define KOV_STAND_IN_TEST_H

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>

#include "KOVScenario.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"

namespace kov::testkit {

/// The fixture of an application command's test (see the file comment): a
/// reset stand-in, the journal recording, and after the test the check that
/// nothing is held and that the rules' expectations were met.
class StandInTest : public ::testing::Test {
 protected:
  /// Turns the registration of objects and the strict mode on
  /// (standin::TrackObjects, standin::StrictComponents) and resets the
  /// stand-in before the members of a derived fixture are made, so that they
  /// can build on the fresh repository: a Scenario member, or a component a
  /// member's initializer finds, stays valid through the test. A derived
  /// fixture's constructor may turn the strict mode off for all its tests.
  StandInTest() {
    standin::TrackObjects(true);
    standin::StrictComponents(true);
    standin::Reset();
  }

  /// Turns the journal on and takes what is alive and held as the baseline of
  /// the check after the test: what the fixture built until then is not held.
  /// Tracking must stay on from now until the check (TrackingNeededBy).
  void SetUp() override {
    standin::TheJournal().Record(true);
    _baseline = standin::Live();
    _heldBefore = standin::HeldNow();
    _allowHeld = false;
    _trackingNeededBefore = standin::TrackingNeededBy("StandInTest's check after the test");
  }
  /// Takes what the test left held while the journal still holds the calls
  /// that handed it out (the report enters no seam: no rule of the test sees
  /// it), forgets the seam's rules and journal, then fails the test, at the
  /// test's own file and line, with the report when anything is held.
  /// The rules' expectations are checked first (ExpectRulesMet), and again
  /// after the seam is reset, for those the reset forgot.
  void TearDown() override {
    ExpectRulesMet();
    const bool check = !_allowHeld && !HasFatalFailure();
    const standin::HeldReport held = check ? HeldSinceStart() : standin::HeldReport();
    standin::ResetSeam();
    standin::TrackingNeededBy(_trackingNeededBefore);
    if (check) FailWhenHeld(held);
  }

  /// The stand-in's repository; lends.
  static standin::Repository& Repo() { return standin::Repo(); }
  /// The seam's journal; lends.
  static standin::Journal& Journal() { return standin::TheJournal(); }
  /// Forgets the calls made so far, so that the journal holds only what follows.
  static void ForgetCalls() { standin::TheJournal().Clear(); }
  /// The calls of op, as Journal::Count counts them (Misuse while the
  /// journal does not record).
  static std::size_t Calls(standin::Op op) { return standin::TheJournal().Count(op); }
  /// The calls of op about subject; a null pointer raises Misuse, and
  /// Subject::None() counts the calls about no object.
  static std::size_t Calls(standin::Op op, standin::Subject subject) {
    return standin::TheJournal().Count(op, subject);
  }
  /// The calls of op whose key text is text: a string literal is a text.
  static std::size_t Calls(standin::Op op, const char* text) { return standin::TheJournal().Count(op, text); }
  /// The calls of op whose key text is text.
  static std::size_t Calls(standin::Op op, const std::string& text) { return standin::TheJournal().Count(op, text); }
  /// Not a count: a literal nullptr names neither a subject nor a text.
  static std::size_t Calls(standin::Op op, std::nullptr_t) = delete;

  /// The check of the rules' expectations (When::Times, When::AtLeast) made
  /// after the test, before its rules are forgotten: a non-fatal failure per
  /// unmet rule, at the line that installed it and naming it as written,
  /// also for a rule that a Reset or ResetSeam in the test forgot before it
  /// was met (verified at that point, as gMock verifies and clears). A test
  /// that stopped at a fatal failure is not checked: it did not reach its
  /// calls.
  void ExpectRulesMet() const {
    if (HasFatalFailure()) {
      standin::VerifyRules();  // answered: not reported by a later test
      return;
    }
    for (const standin::UnmetRule& unmet : standin::VerifyRules()) {
      ADD_FAILURE_AT(unmet.file, unmet.line)
          << unmet.rule << ": expected to fire " << unmet.expected << ", fired " << unmet.fired
          << (unmet.fired == 1 ? " time" : " times")
          << (unmet.forgotten ? ", when a Reset or ResetSeam in the test forgot it (check what it expects before)"
                              : "");
    }
  }

  /// References held now beyond those held when the test began.
  long HeldReferences() const { return standin::Live().references - _baseline.references; }
  /// Platform objects alive now beyond those alive when the test began.
  long LiveObjects() const { return standin::Live().objects - _baseline.objects; }
  /// PLM identifiers alive now beyond those alive when the test began.
  long LiveIds() const { return standin::Live().plmIds - _baseline.plmIds; }
  /// Type identifiers, likewise.
  long LiveTypeIds() const { return standin::Live().typeIds - _baseline.typeIds; }
  /// Masks, likewise.
  long LiveMasks() const { return standin::Live().masks - _baseline.masks; }
  /// Lists, likewise.
  long LiveLists() const { return standin::Live().lists - _baseline.lists; }

  /// What is held now beyond what was held when the test began, per object.
  standin::HeldReport HeldSinceStart() const { return standin::HeldSince(_heldBefore); }
  /// The check made after the test: adds a non-fatal failure naming what is
  /// held beyond the start, and answers whether nothing was.
  bool ExpectNothingHeld() const { return FailWhenHeld(HeldSinceStart()); }
  /// Adds a non-fatal failure at the current test's file and line naming
  /// what held reports, unless it is empty; answers whether it was. What it
  /// reports is marked reported (standin::MarkReported): no later check reports
  /// it again.
  static bool FailWhenHeld(const standin::HeldReport& held) {
    if (held.Empty()) return true;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const char* file = test != nullptr ? test->file() : __FILE__;
    const int line = test != nullptr ? test->line() : __LINE__;
    ADD_FAILURE_AT(file, line) << "held after the test, beyond what was held before it:\n" << held;
    standin::MarkReported(held);
    return false;
  }
  /// Leaves this test out of the check after it: it leaves something alive on
  /// purpose (say why where it is called). Holds until the test ends, and
  /// lets the test turn tracking off (standin::TrackObjects(false)).
  void AllowHeldAfterTest() {
    _allowHeld = true;
    standin::TrackingNeededBy(nullptr);
  }

 private:
  standin::Gauges _baseline;
  standin::HeldReport _heldBefore;
  bool _allowHeld = false;
  const char* _trackingNeededBefore = nullptr;  // an enclosing check's, put back after this one
};

/// Names each case of a table-driven test after its case's `name` text, with
/// what gtest does not take in a name turned into '_'.
struct CaseName {
  /// The case's name with every character gtest refuses as '_'.
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    std::string name = info.param.name;
    for (char& ch : name) {
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
  }
};

}  // namespace kov::testkit

#endif  // KOV_STAND_IN_TEST_H
