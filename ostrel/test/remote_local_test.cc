// The compute-server paths of the model search, the force-dynamic tables
// and the event listing against the local paths, on the same movie: two
// ostrel servers started through the rsh stand-in on this machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/printer.h"
#include "core/reader.h"
#include "events/allen.h"
#include "events/expression.h"
#include "events/interval.h"
#include "events/primitives.h"
#include "events/series.h"
#include "models/parameters.h"
#include "ostrel/services.h"
#include "ostrel/test/movie.h"
#include "recognition/road.h"
#include "recognition/servers.h"
#include "remote/client.h"
#include "remote/server.h"
#include "remote/test/test_support.h"
#include "stability/kinematic.h"

namespace {

using namespace caldrakit;
using namespace marlib;

struct Results {
  std::string models, contacts, supports, contacts_table, attached;
  std::vector<std::string> lines;
};

Results current_results(std::vector<std::string> lines) {
  return {write_to_string(movie_models_to_value(kinematic_models)), write_to_string(frame_contacts_to_value(contacts_)),
          write_to_string(relation_table_to_value(supports_p)), write_to_string(relation_table_to_value(contacts_p)),
          write_to_string(relation_table_to_value(attached_p)), std::move(lines)};
}

class RemoteAndLocal : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (std::string(OSTREL_RSH_DIR) + ":" + OSTREL_BIN_DIR + ":" + old_path_).c_str(), 1);
    library_startup();
    remote_startup();
    recognition::install_server_paths();
    program = Value("ostrel");
    panic_p = true;
    event_definition_set_name = Value("default");
    delta = Value(2);
    fuzz = Value(0);
    fast_p = false;
    cheap_p = false;
    cache_p = false;
    servers = kNil;
    movie_ = ostrel_test::lifting_movie(12);
  }
  void TearDown() override {
    if (!null_p(servers)) shutdown_servers();
    servers = kNil;
    setenv("PATH", old_path_.c_str(), 1);
  }
  void start_two_servers() {
    define_server(Value("127.0.0.1"), Value(remote_test::free_port()));
    define_server(Value("localhost"), Value(remote_test::free_port()));
    ASSERT_EQ(write_to_string(start_servers()), "(0 0)");
    ASSERT_EQ(
        write_to_string(recognition::send_parameters(marlib::current_switches(), marlib::current_event_switches())),
        "(0 0)");
  }
  // The models and the events as the Models and Events commands make them,
  // here or on the servers; the tables and models are read back from the
  // event primitives, which the listing leaves describing this movie.
  Results run() {
    kinematic_models.clear();
    contacts_.clear();
    const MovieModels chosen =
        recognition::movie_models(movie_, *recognition::frame_search(servers, marlib::StabilityOptions{}));
    return current_results(recognition::movie_events(movie_, kFalse, chosen, marlib::StabilityOptions{},
                                                     marlib::current_event_switches()));
  }
  PolygonMovie movie_;
  std::string old_path_;
};

// Under the "debugging" set some compound events occur in the movie; under
// "default" only primitive relations do.  Both are listed the same way
// through the servers.
TEST_F(RemoteAndLocal, ModelsTablesAndEventsTextAgree) {
  for (const char* set : {"debugging", "default"}) {
    SCOPED_TRACE(set);
    event_definition_set_name = Value(set);
    servers = kNil;
    Results local = run();
    ASSERT_GT(local.lines.size(), 2u);
    if (std::string(set) == "debugging") {
      EXPECT_NE(local.lines.front(), "");
    }
    EXPECT_NE(local.supports.find("#T"), std::string::npos);
    start_two_servers();
    Results remote = run();
    shutdown_servers();
    EXPECT_EQ(remote.models, local.models);
    EXPECT_EQ(remote.contacts, local.contacts);
    EXPECT_EQ(remote.supports, local.supports);
    EXPECT_EQ(remote.contacts_table, local.contacts_table);
    EXPECT_EQ(remote.attached, local.attached);
    EXPECT_EQ(remote.lines, local.lines);
  }
  servers = kNil;
}

// Occurrences with a bound at infinity come back as the same records.
TEST_F(RemoteAndLocal, InfiniteIntervalBoundsSurviveTheTrip) {
  run();
  const std::string expression = "(NOT (SUPPORTED? 1))";
  std::string local;
  for (const auto& u : occurrences_of(read_from_string(expression))) local += extended_spanning_interval_to_string(u) + " ";
  ASSERT_NE(local.find("inf"), std::string::npos);
  start_two_servers();
  run();
  Value reply = result(invoke(intern("OCCURRENCES-OF"), {read_from_string(expression)}));
  // Read back, the infinite bounds are symbols.
  EXPECT_NE(write_to_string(reply).find("INF."), std::string::npos) << write_to_string(reply);
  std::string remote;
  for (const auto& u : interval_set_from_value(recognition::mend_infinite_bounds(reply)))
    remote += extended_spanning_interval_to_string(u) + " ";
  EXPECT_EQ(remote, local);
}

TEST(MendInfiniteBounds, OnlyBoundsOfIntervalRecordsChange) {
  Value v = read_from_string(
      "(#(EXTENDED-SPANNING-INTERVAL -inf. 3 -inf. inf. #F #F #F #T #F #F) #(OTHER inf.) inf.)");
  Value mended = recognition::mend_infinite_bounds(v);
  EXPECT_EQ(write_to_string(mended), "(#(EXTENDED-SPANNING-INTERVAL -inf. 3 -inf. inf. #F #F #F #T #F #F) #(OTHER INF.) INF.)");
  const Value& u = car(mended);
  EXPECT_TRUE(flonum_p(vector_ref(u, 1)));
  EXPECT_EQ(flonum_value(vector_ref(u, 1)), minus_infinity);
  EXPECT_EQ(flonum_value(vector_ref(u, 4)), infinity);
  EXPECT_TRUE(integer_p(vector_ref(u, 2)));
}

}  // namespace

namespace {

TEST(OstrelStartUp, RegistryHoldsEveryServiceInRegistrationOrder) {
  library_startup();
  remote_startup();
  ostrel::library_services_startup();
  ostrel::register_ostrel_services();
  std::vector<std::string> names;
  for (Value p = services; pair_p(p) && names.size() < 8; p = cdr(p)) names.push_back(symbol_name(car(car(p))));
  EXPECT_EQ(names, (std::vector<std::string>{"SET-PARAMETERS!", "OCCURRENCES-OF", "DOWNLOAD!",
                                             "SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS", "COMPUTE-SUPPORTS?",
                                             "DOWNLOAD-CONTACTS!", "PING", "SHUTDOWN"}));
}

}  // namespace
