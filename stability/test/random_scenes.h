// Random piles of blocks with random models, for differential tests and
// benchmarks.  Deterministic for a given generator state.
#pragma once

#include <cmath>
#include <random>

#include "stability/contacts.h"
#include "stability/stable.h"
#include "stability/test/scenes.h"

namespace marlib::test {

struct RandomScene {
  PolygonFrame frame;
  ContactList contacts;
};

// A slightly jittered box: float vertices, same vertex order.
inline Polygon jittered_box(std::mt19937& rng, double x0, double y0, double x1, double y1, double jitter) {
  std::uniform_real_distribution<double> j(-jitter, jitter);
  return {pt(x0 + j(rng), y0 + j(rng)), pt(x1 + j(rng), y0 + j(rng)), pt(x1 + j(rng), y1 + j(rng)),
          pt(x0 + j(rng), y1 + j(rng))};
}

// `objects` blocks: a wide base, then each block put on top of an earlier
// one, partly overhanging at random.  Piles in which two blocks cross are
// drawn again.
inline RandomScene random_pile(std::mt19937& rng, int objects, double jitter = 0.0) {
  for (;;) {
    std::uniform_real_distribution<double> width(15, 60), height(10, 35), unit(0, 1);
    struct Box {
      double x0, y0, x1, y1;
    };
    std::vector<Box> boxes{{0, 200, 300, 220}};
    while (int(boxes.size()) < objects) {
      const Box& below = boxes[std::uniform_int_distribution<std::size_t>(0, boxes.size() - 1)(rng)];
      double w = width(rng), h = height(rng);
      double lo = below.x0 - w + 8, hi = below.x1 - 8;
      double x0 = lo + unit(rng) * (hi - lo);
      boxes.push_back({x0, below.y0 - h, x0 + w, below.y0});
    }
    RandomScene s;
    for (const Box& b : boxes) s.frame.push_back(jittered_box(rng, b.x0, b.y0, b.x1, b.y1, jitter));
    bool crossing = false;
    for (std::size_t a = 0; a < s.frame.size() && !crossing; ++a)
      for (std::size_t b = a + 1; b < s.frame.size() && !crossing; ++b)
        crossing = polygons_cross_p(s.frame[a], s.frame[b], epsilon1, marlib::epsilon2);
    if (crossing) continue;
    s.contacts = all_contacts(s.frame, epsilon2, marlib::fast_p);
    return s;
  }
}

// The sine of the angle between the two edges of a contact.
inline double contact_sine(const Contact& c) {
  double ax = c.l1.q.x.v - c.l1.p.x.v, ay = c.l1.q.y.v - c.l1.p.y.v;
  double bx = c.l2.q.x.v - c.l2.p.x.v, by = c.l2.q.y.v - c.l2.p.y.v;
  return std::fabs(ax * by - ay * bx) / (std::hypot(ax, ay) * std::hypot(bx, by));
}

// A model over the scene: random grounding, layers from a random layer
// number per object (so the relation is transitive), random joints at the
// contacts whose edges meet at an angle of sine at least `min_sine`.
inline KinematicModel random_model(std::mt19937& rng, const RandomScene& s, double joint_rate = 0.15,
                                   double min_sine = 0.0) {
  std::bernoulli_distribution ground(0.25), base(0.7), joint(joint_rate);
  std::uniform_int_distribution<int> layer(0, 2);
  std::size_t n = s.frame.size();
  KinematicModel m = empty_model(n, s.contacts.size());
  std::vector<int> layers(n);
  for (std::size_t k = 0; k < n; ++k) {
    layers[k] = layer(rng);
    m.ground_p[k] = (k == 0 ? base(rng) : ground(rng)) ? 1 : 0;
  }
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n; ++b) m.same_layer_p[a][b] = layers[a] == layers[b];
  for (std::size_t k = 0; k < s.contacts.size(); ++k) {
    if (contact_sine(s.contacts[k]) < min_sine) continue;
    m.joint_i_p[k] = joint(rng);
    m.joint_j_p[k] = joint(rng);
    m.joint_w_p[k] = joint(rng);
  }
  return m;
}

}  // namespace marlib::test
