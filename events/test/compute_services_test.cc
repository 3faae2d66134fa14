/*
 * Tests the compute-server services against the data the typed calls work on. Requests are written
 * as text, read back and served, so the conversions in both directions are covered along with the
 * answers. Contacts must be downloaded before a support question is asked, since the question
 * itself does not carry them.
 */
#include "events/compute_services.h"

#include <gtest/gtest.h>

#include "core/printer.h"
#include "core/reader.h"
#include "fixture.h"
#include "remote/server.h"
#include "stability/stable.h"

namespace marlib {
namespace {

using caldrakit::Point;
using test::expr;

Polygon box(int x0, int y0, int x1, int y1) {
  return {Point(Num(x0), Num(y0)), Point(Num(x1), Num(y0)), Point(Num(x1), Num(y1)), Point(Num(x0), Num(y1))};
}

class Services : public test::EventFixture {
 protected:
  void SetUp() override {
    EventFixture::SetUp();
    events_startup();
    // A second call must leave the registry as it was.
    events_startup();  // once is enough
  }
};

TEST_F(Services, RegisteredAfterTheRegistrysOwn) {
  EXPECT_TRUE(find_service(caldrakit::intern("PING")).truthy());
  EXPECT_TRUE(find_service(caldrakit::intern("DOWNLOAD-CONTACTS!")).truthy());
  EXPECT_TRUE(find_service(caldrakit::intern("COMPUTE-SUPPORTS?")).truthy());
  // The newest service stands at the front of the list, so this also pins the order of
  // registration.
  EXPECT_EQ(caldrakit::write_to_string(caldrakit::car(caldrakit::car(services))), "COMPUTE-SUPPORTS?");
}

TEST_F(Services, RequestsGiveWhatTheLocalCallsGive) {
  // Box 1 spans y 60 to 100 and box 0 spans y 100 to 120, so they touch along y = 100. Box 0 is
  // the grounded one, and it is expected to support box 1.
  PolygonFrame f = {box(0, 100, 200, 120), box(50, 60, 90, 100)};
  ContactList cs = all_contacts(f, epsilon2, marlib::fast_p);
  KinematicModel m;
  m.same_layer_p = {{0, 1}, {0, 0}};
  // One flag per contact, all zero, so the vectors must be sized after the contacts are computed.
  m.joint_i_p = m.joint_j_p = m.joint_w_p = BoolVector(cs.size(), 0);
  m.ground_p = {1, 0};
  // What a client sends, in text form.
  std::string contacts_text = caldrakit::write_to_string(frame_contacts_to_value({cs}));
  Value reply = serve_request(expr(("(DOWNLOAD-CONTACTS! " + contacts_text + ")").c_str()));
  EXPECT_EQ(caldrakit::write_to_string(reply), "#T");
  ASSERT_EQ(contacts_.size(), 1u);
  EXPECT_EQ(contacts_[0], cs);
  auto ask = [&](int x, int y) {
    std::string request = "(COMPUTE-SUPPORTS? 0 " + std::to_string(x) + " " + std::to_string(y) + " " +
                          caldrakit::write_to_string(caldrakit::polygon_frame_to_value(f)) + " " +
                          caldrakit::write_to_string(kinematic_model_to_value(m)) + ")";
    return caldrakit::write_to_string(serve_request(expr(request.c_str())));
  };
  EXPECT_EQ(ask(0, 1), "#T");
  EXPECT_EQ(ask(1, 0), "#F");
  // An object does not count as its own support.
  EXPECT_EQ(ask(1, 1), "#F");
}

TEST_F(Services, OccurrencesAsValues) {
  pick_up_movie();
  // The record says that object 2 supports object 1 over every half-open interval from 0 to 10;
  // the reverse question gives the empty list.
  EXPECT_EQ(caldrakit::write_to_string(occurrences_of_value(expr("(SUPPORTS? 2 1)"))),
            "(#(EXTENDED-SPANNING-INTERVAL 0 10 0 10 #T #F #T #F #F #T))");
  EXPECT_EQ(caldrakit::write_to_string(occurrences_of_value(expr("(SUPPORTS? 1 2)"))), "()");
}

class ServicesDeathTest : public Services {};

TEST_F(ServicesDeathTest, ObjectsOutsideTheFrameAreRuntimeErrors) {
  PolygonFrame f = {box(0, 100, 200, 120)};
  download_contacts({all_contacts(f, epsilon2, marlib::fast_p)});
  KinematicModel m;
  m.same_layer_p = {{0}};
  m.ground_p = {0};
  // The frame has one object, so 3 is past the end. The second case uses a valid object but an
  // empty ground_p, where even index 0 is out of bounds.
  EXPECT_EXIT(compute_supports_p(contacts_, 0, 0, 3, f, m, StabilityOptions{}), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* VECTOR-REF Index is not in bounds: 3\n");
  m.ground_p = {};
  EXPECT_EXIT(compute_supports_p(contacts_, 0, 0, 0, f, m, StabilityOptions{}), testing::ExitedWithCode(1),
              "Index is not in bounds: 0");
}

}  // namespace
}  // namespace marlib
