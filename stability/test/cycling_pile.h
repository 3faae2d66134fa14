// A jittered pile of seven blocks with joints at nearly parallel edges, on
// which lp_solve's simplex cycles without end (20 rows by 13 free columns
// after presolve), kept as exact doubles.  The frame is unstable: GLPK's
// maximum of the objective over the motions in [-1, 1] is 3132.
#pragma once

#include "stability/stable.h"
#include "stability/test/scenes.h"

namespace marlib::test {

// Rebuilds one fixed stability problem on each call: block outlines as literals, contacts computed
// from them, and a model written out as strings of flags. The model refers to blocks and contacts
// by index, so the three parts fit together only as a set. Reordering the blocks or changing how
// contacts are found would call for new flags.
struct CyclingPile {
  PolygonFrame frame;
  ContactList contacts;
  KinematicModel model;
};

inline CyclingPile cycling_pile() {
  CyclingPile s;
  // Hexadecimal literals give each double bit for bit, as 0x1.8p+1 is 1.5 * 2 = 3; rounded
  // decimals could pose a different problem to the simplex.
  s.frame = {
      {pt(0x1.5776c91b3c7dp-1, 0x1.8d6b4d555ceddp+7), pt(0x1.2c74723fb9b78p+8, 0x1.8d55af5fccdb5p+7),
       pt(0x1.2ba4f14433403p+8, 0x1.b5e9d14359c0ep+7), pt(0x1.3012efa22078cp+0, 0x1.b5e66ee699e79p+7)},
      {pt(0x1.65910969bb0edp+4, 0x1.60eca8abe9ae7p+7), pt(0x1.9867588e5b63ap+5, 0x1.5e295f9d0ee3bp+7),
       pt(0x1.a78f4468f097cp+5, 0x1.8f1479137f4fcp+7), pt(0x1.656609a3df137p+4, 0x1.8d5065cfc1d81p+7)},
      {pt(0x1.282cce2631976p+5, 0x1.498f6239fcc3cp+7), pt(0x1.884ac9ab8c81dp+6, 0x1.457858c43a1c2p+7),
       pt(0x1.80c0c950bf909p+6, 0x1.603fcc0ca5066p+7), pt(0x1.3609a5311af2dp+5, 0x1.5e8ccc9c4fd57p+7)},
      {pt(-0x1.656424339d649p+3, 0x1.477daf3d212ecp+7), pt(0x1.7a4d82bc7108dp+5, 0x1.494a61225ff3cp+7),
       pt(0x1.838972cef5725p+5, 0x1.6053dd9691129p+7), pt(-0x1.6ec6d45ef6507p+3, 0x1.5f6c43e1ebef4p+7)},
      {pt(-0x1.33f0742e420b4p+5, 0x1.204ed073b96a2p+7), pt(0x1.6f4b0042374e7p+3, 0x1.1d5ae8a59106ep+7),
       pt(0x1.ab120ff4e775ep+3, 0x1.4b981272eda1cp+7), pt(-0x1.2d8ddfb5f899dp+5, 0x1.4a9177ef996ebp+7)},
      {pt(0x1.630dc394c809dp+4, 0x1.1a206d549bb5fp+7), pt(0x1.23216baf8dd83p+6, 0x1.1d208d600201ap+7),
       pt(0x1.28d8b1eee584bp+6, 0x1.4c20dbfc47936p+7), pt(0x1.7a5b2840f7f7bp+4, 0x1.4a9d776aa849cp+7)},
      {pt(-0x1.1ea55b1297214p+6, 0x1.c31ceea78103dp+6), pt(-0x1.72c7bdf6b4502p+3, 0x1.c5a553db36b65p+6),
       pt(-0x1.5ea2753ef41e8p+3, 0x1.1f75dbb3764b3p+7), pt(-0x1.147209041e86ap+6, 0x1.21d96e901eb64p+7)},
  };
  // Uses the global fast_p as it stands at the call. A different list would leave the 18-flag
  // joint strings marking other contacts.
  s.contacts = all_contacts(s.frame, epsilon2, marlib::fast_p);
  auto bits = [](const char* b) {
    BoolVector v;
    for (; *b; ++b) v.push_back(*b == '1');
    return v;
  };
  // A flag's place is the contact's index, counted from 0: here contacts 6 and 8.
  s.model.joint_i_p = bits("000000101000000000");
  s.model.joint_j_p = bits("000010100000000000");
  s.model.joint_w_p = bits("000000001011000000");
  s.model.ground_p = bits("1000000");
  // Row a marks only blocks with a higher index than a: row 0 marks 4 and 5, row 1 marks 2 and 3.
  s.model.same_layer_p = {bits("0000110"), bits("0011000"), bits("0001000"), bits("0000000"),
                          bits("0000010"), bits("0000000"), bits("0000000")};
  return s;
}

}  // namespace marlib::test
