/*
 * Blocks the stop signals for a scope, lends them a temporary handler, and lets one run its
 * default effect. installed_ marks which entries of saved_ hold an action that restore() may write
 * back. take_default_course() resets the action before unblocking, so a signal already pending
 * meets the default too.
 */
#include "core/stop_signals.h"

#include <pthread.h>

namespace caldrakit {

StopSignalsHeld::StopSignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : stop_signals) sigaddset(&set, sig);
  ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

StopSignalsHeld::~StopSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

void take_default_course(int sig) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(sig, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
}

void StopSignalHandlers::install(void (*handler)(int)) {
  for (std::size_t i = 0; i < stop_signal_count; ++i) {
    if (installed_[i]) continue;
    struct sigaction current;
    if (::sigaction(stop_signals[i], nullptr, &current) != 0) continue;
    // With SA_SIGINFO set the handler is kept in sa_sigaction, so the flag is tested before
    // sa_handler is read.
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);
    if (::sigaction(stop_signals[i], &action, &saved_[i]) == 0) installed_[i] = true;
  }
}

void StopSignalHandlers::restore() {
  for (std::size_t i = 0; i < stop_signal_count; ++i) {
    if (installed_[i]) ::sigaction(stop_signals[i], &saved_[i], nullptr);
    installed_[i] = false;
  }
}

}  // namespace caldrakit
