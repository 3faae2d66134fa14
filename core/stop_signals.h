// The signals by which a user stops a program (SIGHUP, SIGINT, SIGTERM),
// for the code that must tidy up before they take their course: the
// writer of a scratch file, the export of a movie.
#pragma once

#include <signal.h>

#include <cstddef>
#include <iterator>

namespace caldrakit {

inline constexpr int stop_signals[] = {SIGHUP, SIGINT, SIGTERM};
inline constexpr std::size_t stop_signal_count = std::size(stop_signals);

// Holds the stop signals on this thread while it lives.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// Gives `sig` its default action, lets it through on this thread and
// raises it.  Async-signal-safe.
void take_default_course(int sig);

// A handler for each stop signal that still has its default action, run
// with every signal blocked; a handler or SIG_IGN that the program set
// stays in force.  restore() (or the end of the object) puts back what was
// there.
class StopSignalHandlers {
 public:
  StopSignalHandlers() = default;
  ~StopSignalHandlers() { restore(); }
  StopSignalHandlers(const StopSignalHandlers&) = delete;
  StopSignalHandlers& operator=(const StopSignalHandlers&) = delete;

  void install(void (*handler)(int));
  void restore();

 private:
  bool installed_[stop_signal_count] = {};
  struct sigaction saved_[stop_signal_count] = {};
};

}  // namespace caldrakit
