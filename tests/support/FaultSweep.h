// The pieces of the library's fault sweep that its oracles share, beside the
// test kit's driver (KOVFailurePoints.h), which makes the runs: what an
// operation gave (its answer or its error, and the caller's outputs), and a
// model of the platform's answers under one fault, from which an oracle works
// out what the operation's rules give.
#ifndef KOV_FAULT_SWEEP_H
#define KOV_FAULT_SWEEP_H

#include <cstdint>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "KOVFailurePoints.h"
#include "KOVObjectModel.h"
#include "KOVSeam.h"

namespace kov::sweep {

using standin::Call;
using standin::Op;
using testkit::FaultKind;

// ---- What an operation gave -------------------------------------------------------

// What the caller holds after a call, output by output: each a name and its
// entries as text (a list's entries in order, or the one value of a pointer
// or a string).
using Outputs = std::vector<std::pair<std::string, std::vector<std::string>>>;

inline std::string Text(const Outputs& outputs) {
  std::string text;
  for (const auto& [name, entries] : outputs) {
    if (!text.empty()) text += "; ";
    text += name + "=[";
    for (std::size_t i = 0; i < entries.size(); ++i) text += (i > 0 ? ", " : "") + entries[i];
    text += "]";
  }
  return text;
}

// One call of an operation: its answer, or the error it raised, and what the
// caller holds afterwards.
struct Outcome {
  bool raised = false;
  std::string error;     // the message of the error raised
  long long answer = 0;  // the status or the int answered, when nothing was raised
  Outputs outputs;

  bool operator==(const Outcome& o) const {
    return raised == o.raised && error == o.error && (raised || answer == o.answer) && outputs == o.outputs;
  }
  bool operator!=(const Outcome& o) const { return !(*this == o); }
};

// statusAnswer: the answer is an HRESULT, shown in hexadecimal.
inline std::string Text(const Outcome& o, bool statusAnswer) {
  std::ostringstream os;
  if (o.raised) {
    os << "raised \"" << o.error << "\"";
  } else if (statusAnswer) {
    os << "0x" << std::hex << std::setw(8) << std::setfill('0') << static_cast<std::uint32_t>(o.answer);
  } else {
    os << o.answer;
  }
  const std::string outputs = Text(o.outputs);
  if (!outputs.empty()) os << ", " << outputs;
  return os.str();
}

// ---- The oracles' platform ----------------------------------------------------------

// A platform call as the oracles expect it: null subject or empty text match
// any (the library's stack values, whose addresses the rules do not give).
struct ModelCall {
  Op op;
  const void* subject;
  std::string text;
};

// The answers of the calls that answer a status, as the oracles work them
// out: each call answers its natural status (a success does its work, a
// failure gives nothing), except the faulted one (and, for a persistent
// fault, every later one), which answers as the seam's rules say:
//  - a negative status: that status, and no work;
//  - another success, or a failure after work: the work is done and its
//    status is the scripted one, unless the call fails on its own, whose
//    failure then stands;
//  - a success without work: S_OK, and no work.
// A raise is not modelled: what a raise leaves is worked out from the calls
// made before it. Every call is recorded, to be compared with the library's.
class ModelPlatform {
 public:
  struct Answer {
    HRESULT status;
    bool work;  // the call gave its outputs
  };

  ModelPlatform() = default;
  // The faulted-th call (0-based, among the calls that answer a status)
  // answers kind, which is not Raise, with status; persistent: every later
  // one too, with the same status.
  ModelPlatform(int faulted, FaultKind kind, HRESULT status, bool persistent)
      : _faulted(faulted), _kind(kind), _status(status), _persistent(persistent) {}

  Answer Call(Op op, const void* subject, HRESULT natural, const char* text = "") {
    _calls.push_back(ModelCall{op, subject, text});
    const int index = static_cast<int>(_calls.size()) - 1;
    const bool faulted = _faulted >= 0 && (index == _faulted || (_persistent && index > _faulted));
    if (!faulted) return {natural, SUCCEEDED(natural)};
    switch (_kind) {
      case FaultKind::NegativeStatus:
        return {_status, false};
      case FaultKind::OtherSuccess:
      case FaultKind::FailureAfterWork:
        return FAILED(natural) ? Answer{natural, false} : Answer{_status, true};
      case FaultKind::SuccessWithoutWork:
        return {S_OK, false};
      case FaultKind::Raise:
        break;
    }
    throw std::logic_error("a raise is not modelled");
  }

  const std::vector<ModelCall>& Calls() const { return _calls; }

 private:
  int _faulted = -1;
  FaultKind _kind = FaultKind::NegativeStatus;
  HRESULT _status = S_OK;
  bool _persistent = false;
  std::vector<ModelCall> _calls;
};

// Whether the library's calls are those the model made, matching a model's
// null subject or empty text with anything.
inline bool SameCalls(const std::vector<ModelCall>& model, const std::vector<Call>& library) {
  if (model.size() != library.size()) return false;
  for (std::size_t i = 0; i < model.size(); ++i) {
    if (model[i].op != library[i].op) return false;
    if (model[i].subject != nullptr && model[i].subject != library[i].subject) return false;
    if (!model[i].text.empty() && model[i].text != library[i].text) return false;
  }
  return true;
}

inline std::string Text(const std::vector<ModelCall>& calls) {
  std::string text;
  for (const ModelCall& c : calls) text += std::string(text.empty() ? "" : " ") + standin::Name(c.op);
  return text;
}
inline std::string Text(const std::vector<Call>& calls) {
  std::string text;
  for (const Call& c : calls) text += std::string(text.empty() ? "" : " ") + standin::Name(c.op);
  return text;
}

}  // namespace kov::sweep

#endif  // KOV_FAULT_SWEEP_H
