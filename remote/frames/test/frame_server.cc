// A compute server with frame services for the frame-service tests, over a
// frame store of 4 uninterlaced slots of 240 x 320:
//   CHECKSUM (slot)      frame service: the checksum of the slot received
//   PIXEL (slot y x)     frame service: (red green blue) of pixel (x, y)
//   PEEK (slot)          plain service: the checksum of the slot as stored
// Command line: -port N.
#include <string>

#include "capture/frame_store.h"
#include "core/error.h"
#include "core/globals.h"
#include "core/reader.h"
#include "remote/frames/frame_service.h"
#include "remote/server.h"
#include "remote/frames/test/frame_checksum.h"

namespace {

using caldrakit::Value;

int slot_of(const Value& v) { return int(caldrakit::integer_value(v)); }

int body(int argc, char** argv) {
  caldrakit::library_startup();
  marlib::remote_startup();
  caldrakit::program = Value("remote_frame_server");
  marlib::meteor_startup_offline(240, 320, 4, 1);
  marlib::define_frame_service("CHECKSUM", 1, [](std::span<const Value> a) {
    return Value(remote_test::frame_checksum(slot_of(a[0])));
  });
  marlib::define_frame_service("PIXEL", 3, [](std::span<const Value> a) {
    int s = slot_of(a[0]), y = slot_of(a[1]), x = slot_of(a[2]);
    return caldrakit::list({Value(marlib::meteor_get_red(s, y, x)), Value(marlib::meteor_get_green(s, y, x)),
                            Value(marlib::meteor_get_blue(s, y, x))});
  });
  marlib::define_service("PEEK", 1, [](std::span<const Value> a) {
    return Value(remote_test::frame_checksum(slot_of(a[0])));
  });
  if (argc != 3 || std::string(argv[1]) != "-port") return 2;
  marlib::server(caldrakit::string_to_number(argv[2]));
}

}  // namespace

int main(int argc, char** argv) { return caldrakit::run_program(body, argc, argv); }
