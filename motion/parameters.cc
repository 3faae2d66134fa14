/*
 * Builds the operation name for a feature's parameter and reads that parameter out of a psi value,
 * with the feature's FeatureInfo steering both.
 */
#include "motion/parameters.h"

#include <cctype>

namespace marlib {

using caldrakit::car;
using caldrakit::cdr;

std::string parameter_operation_name(Feature f, bool spread) {
  const FeatureInfo& info = feature_info(f);
  std::string name = "psi-";
  name += info.radial ? (spread ? "kappa-" : "mean-") : (spread ? "sigma-" : "mu-");
  // The cast matters because tolower is undefined for negative char values.
  for (const char* c = info.name; *c; ++c) name += char(std::tolower(static_cast<unsigned char>(*c)));
  return name;
}

Value psi_parameter_of_feature(Feature f, bool spread, const Value& psi, const Value& u, const Value& k1,
                               const Value& k2) {
  const FeatureInfo& info = feature_info(f);
  Value parameters = psi_parameters(psi);
  // A per_object feature is designated by its symbol and k1 alone, so k2 is ignored for it; other
  // kinds need both.
  Value designator = info.kind == FeatureKind::per_object ? caldrakit::list({feature_symbol(f), k1})
                                                          : caldrakit::list({feature_symbol(f), k1, k2});
  Value column = feature_index(designator, psi_kk(psi), psi_features(psi));
  const Value& entry = caldrakit::vector_ref(caldrakit::vector_ref(parameters, caldrakit::integer_value(u)),
                                             caldrakit::integer_value(column));
  // Each entry is a list with the centre second and the spread third. The spread is returned as
  // stored.
  if (spread) return car(cdr(cdr(entry)));
  const Value& centre = car(cdr(entry));
  // A doubled feature's centre is halved on reading: a stored 3.0 comes back as 1.5.
  return info.doubled ? caldrakit::mul(centre, Value(0.5)) : centre;
}

}  // namespace marlib
