#include "stability/options.h"

namespace marlib {

StabilityOptions& stability_options() {
  static StabilityOptions defaults;
  return defaults;
}

}  // namespace marlib
