/*
 * Holds the process-wide options record and hands out copies of it with four switches overwritten
 * from their globals, leaving the record itself unchanged.
 */
#include "stability/options.h"

#include "stability/kinematic.h"

namespace marlib {

StabilityOptions& stability_options() {
  static StabilityOptions defaults;
  return defaults;
}

StabilityOptions current_stability_options() {
  StabilityOptions options = stability_options();
  options.switches.epsilon1 = epsilon1;
  options.switches.epsilon2 = epsilon2;
  options.switches.fast = fast_p;
  options.switches.movak2001_bug = movak2001_bug_p;
  return options;
}

}  // namespace marlib
