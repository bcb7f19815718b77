// The class that tests/checks/abi/AbiCases.cmake tries the binary interface
// check on. Like the library's classes, it has virtual functions, defined in one
// file (which emits the vtable), and static operations defined in another,
// so that a build without full class descriptions loses their types. What a
// case changes is chosen by macros.
#ifndef KOV_ABI_PROBE_H
#define KOV_ABI_PROBE_H

#ifndef PROBE_ANSWER
#define PROBE_ANSWER int
#endif
#ifndef PROBE_LOOSE
#define PROBE_LOOSE int
#endif

/// A class with a vtable and static operations.
class Probe {
 public:
  Probe() = default;
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  virtual ~Probe();
  /// A virtual function: its file emits the vtable.
  virtual int Kind() const;
  /// The operation whose return type a case changes.
  static PROBE_ANSWER Answer();
#ifndef PROBE_WITHOUT_TWIN
  /// The operation a case removes.
  static int Twin();
#endif
#ifdef PROBE_WITH_ADDITION
  /// The operation a case adds.
  static int Added();
#endif
};

/// What a new series may declare free to change.
namespace probe_free {
/// The function whose return type a case changes.
PROBE_LOOSE Loose();
}  // namespace probe_free

#endif  // KOV_ABI_PROBE_H
