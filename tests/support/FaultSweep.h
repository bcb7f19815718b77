// The pieces of the fault sweep that do not depend on the operations swept:
// the kinds of fault a platform call can be given at the k-th call, what an
// operation gave (its answer or its error, and the caller's outputs), a model
// of the platform's answers under one fault for the oracles, and running one
// faulted call in a process of its own.
//
// A sweep runs an operation once to list its platform calls, then once per
// call k and fault kind with the k-th call failing (When::AnyCall().Nth(k)),
// each run in a child process forked from the same state, so that a run that
// ends the process is reported like any other finding.
#ifndef KOV_FAULT_SWEEP_H
#define KOV_FAULT_SWEEP_H

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "KOVObjectModel.h"
#include "KOVSeam.h"

namespace kov::sweep {

using standin::Call;
using standin::Op;
using standin::Scripted;
using standin::When;

// ---- Faults ---------------------------------------------------------------------

// What the k-th call is made to do.
enum class Kind : std::uint8_t {
  Negative,            // fail, doing no work
  OtherSuccess,        // do the work and answer a success other than S_OK
  SuccessWithoutWork,  // answer S_OK and do nothing
  FailureAfterWork,    // do the work and answer a failure
  Raise,               // raise the platform's error
};
inline constexpr Kind kKinds[] = {Kind::Negative, Kind::OtherSuccess, Kind::SuccessWithoutWork, Kind::FailureAfterWork,
                                  Kind::Raise};

inline const char* Name(Kind kind) {
  switch (kind) {
    case Kind::Negative:
      return "negative status";
    case Kind::OtherSuccess:
      return "other success";
    case Kind::SuccessWithoutWork:
      return "success without work";
    case Kind::FailureAfterWork:
      return "failure after work";
    case Kind::Raise:
      return "raise";
  }
  return "?";
}

// The status the k-th call answers under kind: distinct per k and per kind,
// so that a status the library rewrote, or took from another call, shows.
inline HRESULT StatusOf(Kind kind, int k) {
  switch (kind) {
    case Kind::Negative:
      return static_cast<HRESULT>(0x80040200u + static_cast<unsigned>(k));
    case Kind::OtherSuccess:
      return static_cast<HRESULT>(0x00040200u + static_cast<unsigned>(k));
    case Kind::FailureAfterWork:
      return static_cast<HRESULT>(0x80041200u + static_cast<unsigned>(k));
    case Kind::SuccessWithoutWork:
    case Kind::Raise:
      break;
  }
  return S_OK;
}

// Whether a call of op can be given kind: a call that answers no status
// takes only the raise.
inline bool Takes(Op op, Kind kind) { return kind == Kind::Raise || standin::AnswersStatus(op); }

// Whether a rule on any call counts calls of op (When::NotInjected).
inline bool Injectable(Op op) {
  for (Op left : When::NotInjected()) {
    if (left == op) return false;
  }
  return true;
}

// Makes the k-th injectable call from now on answer kind.
inline Scripted Install(Kind kind, int k) {
  When when = When::AnyCall().Nth(k);
  switch (kind) {
    case Kind::Negative:
    case Kind::OtherSuccess:
      return when.Return(StatusOf(kind, k));
    case Kind::SuccessWithoutWork:
      return when.ReturnWithoutWork(S_OK);
    case Kind::FailureAfterWork:
      return when.ReturnAfterWork(StatusOf(kind, k));
    case Kind::Raise:
      break;
  }
  return when.Raise();
}

// The message of the error the platform raises for a call of op under a
// raise rule, as the seam words it. Leaves the seam without rules.
inline std::string RaisedMessage(Op op) {
  standin::ResetSeam();
  When(op).Raise();
  std::string message;
  try {
    standin::Enter(op);
  } catch (const KOVError& e) {
    message = e.what();
  }
  standin::ResetSeam();
  return message;
}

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
// failure gives nothing), except the faulted one, which answers as the
// seam's rules say:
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
  // answers kind, which is not Raise.
  ModelPlatform(int faulted, Kind kind, HRESULT status) : _faulted(faulted), _kind(kind), _status(status) {}

  Answer Call(Op op, const void* subject, HRESULT natural, const char* text = "") {
    _calls.push_back(ModelCall{op, subject, text});
    const bool faulted = static_cast<int>(_calls.size()) - 1 == _faulted;
    if (!faulted) return {natural, SUCCEEDED(natural)};
    switch (_kind) {
      case Kind::Negative:
        return {_status, false};
      case Kind::OtherSuccess:
      case Kind::FailureAfterWork:
        return FAILED(natural) ? Answer{natural, false} : Answer{_status, true};
      case Kind::SuccessWithoutWork:
        return {S_OK, false};
      case Kind::Raise:
        break;
    }
    throw std::logic_error("a raise is not modelled");
  }

  const std::vector<ModelCall>& Calls() const { return _calls; }

 private:
  int _faulted = -1;
  Kind _kind = Kind::Negative;
  HRESULT _status = S_OK;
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

// ---- A run in a process of its own ------------------------------------------------

// Runs run in a child process forked from this one, which starts from this
// process's state and leaves it untouched, and answers the findings run
// reported. A child that does not end normally (std::terminate, a crash, a
// hang past timeoutSeconds) is reported as a finding, with what it wrote to
// its error stream.
inline std::vector<std::string> RunIsolated(const std::function<std::vector<std::string>()>& run,
                                            unsigned timeoutSeconds = 20) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return {std::string("pipe failed: ") + std::strerror(errno)};
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return {std::string("fork failed: ") + std::strerror(errno)};
  }
  constexpr char kSeparator = '\x1e';
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDERR_FILENO);  // what a dying child says goes to the parent
    alarm(timeoutSeconds);
    std::string out;
    try {
      for (const std::string& finding : run()) out += finding + kSeparator;
    } catch (...) {
      out += std::string("an exception escaped the run") + kSeparator;
    }
    out = "\x02" + out;  // marks a normal end
    const char* p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
      const ssize_t n = write(fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string in;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    in.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);

  std::vector<std::string> findings;
  const bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !in.empty() && in[0] == '\x02';
  if (!ended) {
    std::string said = in;
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    for (char& c : said) {
      if (c == '\n') c = ' ';
    }
    std::ostringstream os;
    if (WIFSIGNALED(status)) {
      os << "the process ended on signal " << WTERMSIG(status) << " (" << strsignal(WTERMSIG(status)) << ")";
    } else {
      os << "the process ended with exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    if (!said.empty()) os << ": " << said;
    findings.push_back(os.str());
    return findings;
  }
  std::string current;
  for (std::size_t i = 1; i < in.size(); ++i) {
    if (in[i] == kSeparator) {
      findings.push_back(current);
      current.clear();
    } else {
      current += in[i];
    }
  }
  return findings;
}

}  // namespace kov::sweep

#endif  // KOV_FAULT_SWEEP_H
