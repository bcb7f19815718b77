// Watches a class register with the platform's registry. A class's cached
// meta-class lives as long as the process, so its first identity query can be
// watched only once per process: each probe runs in a child process of its
// own (a death test in the "threadsafe" style re-runs the test program from
// the start for it) and reports what the journal saw on one line of stderr,
// which the test matches.
#ifndef KOV_TESTS_REGISTRATION_PROBE_H
#define KOV_TESTS_REGISTRATION_PROBE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "KOVSystem.h"

namespace kov::test {

// Makes the death tests that follow run in fresh processes, where no class
// of the library has registered yet.
inline void ProbeInFreshProcesses() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

// In the child: asks first(), then later(), and exits 0 after printing
//   before=<registered|unregistered> registry=<n> under=<parent> asked=<n>
//   order=<parent-first|class-first|none> later-registry=<n> later-asked=<n>
// registry counts first()'s registry calls for className, under names the
// parent meta-class that the call passed, asked counts first()'s calls of
// parentName's MetaObject(), order tells which of the two came first; the
// later counts are later()'s registry calls for className and all its calls
// of any class's MetaObject().
[[noreturn]] inline void ReportFirstQuery(const char* className, const char* parentName,
                                          const std::function<void()>& first, const std::function<void()>& later) {
  using standin::Op;
  standin::Journal& journal = standin::TheJournal();
  const bool before = standin::RegisteredClass(className) != nullptr;

  journal.Clear();
  first();
  std::size_t registry = 0;
  std::size_t asked = 0;
  std::string under = "none";
  std::string order = "none";
  for (const standin::Call& call : journal.Calls()) {
    if (call.op == Op::RetrieveMetaObject && call.text == className) {
      ++registry;
      under = call.subject != nullptr ? static_cast<const KOVMetaClass*>(call.subject)->GetName() : "null";
      if (order == "none") order = "class-first";
    }
    if (call.op == Op::MetaObject && call.text == parentName) {
      ++asked;
      if (order == "none") order = "parent-first";
    }
  }

  journal.Clear();
  later();
  const std::size_t laterRegistry = journal.Count(Op::RetrieveMetaObject, std::string(className));
  const std::size_t laterAsked = journal.Count(Op::MetaObject);

  std::fprintf(stderr, "before=%s registry=%zu under=%s asked=%zu order=%s later-registry=%zu later-asked=%zu\n",
               before ? "registered" : "unregistered", registry, under.c_str(), asked, order.c_str(), laterRegistry,
               laterAsked);
  std::fflush(stderr);
  std::exit(0);
}

// The report of a class that registers under parentName at its first query,
// asking the parent first, and asks nothing of the registry afterwards.
inline std::string RegistersOnceUnder(const std::string& parentName) {
  return "before=unregistered registry=1 under=" + parentName +
         " asked=1 order=parent-first later-registry=0 later-asked=0";
}

}  // namespace kov::test

#endif  // KOV_TESTS_REGISTRATION_PROBE_H
