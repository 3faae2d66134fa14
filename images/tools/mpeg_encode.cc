// mpeg_encode: encodes numbered frame files as an MPEG-1 file, as a
// parameter file describes them.
//
//   mpeg_encode PARAMETER-FILE
//
// The parameter file holds one "KEYWORD value" a line.  Read here:
//   OUTPUT            the MPEG-1 file to write (put in place when complete)
//   INPUT_DIR         where the frames are ("." or empty: the working directory)
//   INPUT ... END_INPUT  the frames in order, one entry a line: a file name,
//                     or "prefix*suffix [a-b]" for the names with the numbers
//                     a to b in place of the "*" (written with as many digits
//                     as a when a begins with 0)
//   IQSCALE           the quantiser scale of the pictures (default 8)
//   GOP_SIZE          pictures in a group (default 16)
//   FRAME_RATE        23.976, 24, 25, 29.97, 30, 50, 59.94 or 60 (default 30)
//   BIT_RATE, BUFFER_SIZE  the header's bit rate (bits a second) and video
//                     buffer size (bits): default 1000000 and 327680
//   ASPECT_RATIO      the aspect-ratio code (default 1)
// PATTERN, BASE_FILE_FORMAT (PNM or PPM), INPUT_CONVERT (only "*"),
// SLICES_PER_FRAME, PIXEL, RANGE, PSEARCH_ALG, BSEARCH_ALG, PQSCALE, BQSCALE,
// REFERENCE_FRAME and FORCE_ENCODE_LAST_FRAME are taken: every picture is
// intra-coded, in one slice, whatever the pattern says.  Frames are PNM
// images of any form with maxval 255.  Anything wrong prints a message and
// exits with a status other than 0 (1 for a bad parameter file or frame);
// success prints nothing.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/globals.h"
#include "images/pnm.h"
#include "images/video.h"
#include "images/video_mpeg1.h"

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "mpeg_encode: %s\n", message.c_str());
  std::exit(1);
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

long number(const std::string& text, const std::string& keyword) {
  char* end = nullptr;
  long n = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end) fail("bad value for " + keyword + ": " + text);
  return n;
}

// The names of one line of the INPUT block.
void expand(const std::string& entry, std::vector<std::string>& names) {
  auto star = entry.find('*');
  auto bracket = entry.find('[');
  if (star == std::string::npos || bracket == std::string::npos || bracket < star) {
    names.push_back(entry);
    return;
  }
  std::string prefix = entry.substr(0, star);
  std::string suffix = trim(entry.substr(star + 1, bracket - star - 1));
  auto close = entry.find(']', bracket);
  if (close == std::string::npos) fail("bad input line: " + entry);
  std::string range = entry.substr(bracket + 1, close - bracket - 1);
  auto dash = range.find('-');
  if (dash == std::string::npos) fail("bad input line: " + entry);
  std::string first = trim(range.substr(0, dash)), rest = range.substr(dash + 1);
  long step = 1;
  if (auto plus = rest.find('+'); plus != std::string::npos) {
    step = number(trim(rest.substr(plus + 1)), "INPUT");
    rest = rest.substr(0, plus);
  }
  long a = number(first, "INPUT"), b = number(trim(rest), "INPUT");
  if (step < 1) fail("bad input line: " + entry);
  int width = first.size() > 1 && first[0] == '0' ? int(first.size()) : 0;
  for (long n = a; n <= b; n += step) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*ld", width, n);
    names.push_back(prefix + digits + suffix);
  }
}

int run(int argc, char** argv) {
  caldrakit::library_startup();
  caldrakit::program = caldrakit::Value("mpeg_encode");
  caldrakit::panic_p = true;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s parameter-file\n", argv[0]);
    return 1;
  }
  std::FILE* f = std::fopen(argv[1], "r");
  if (!f) fail(std::string("cannot open the parameter file ") + argv[1]);
  std::vector<std::string> lines;
  {
    std::string line;
    int c;
    while ((c = std::getc(f)) != EOF) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += char(c);
      }
    }
    if (!line.empty()) lines.push_back(line);
    std::fclose(f);
  }

  static const std::set<std::string> taken = {
      "PATTERN", "SLICES_PER_FRAME", "PIXEL", "RANGE", "PSEARCH_ALG", "BSEARCH_ALG", "PQSCALE",
      "BQSCALE", "REFERENCE_FRAME", "FORCE_ENCODE_LAST_FRAME"};
  caldrakit::Mpeg1Parameters p;
  std::string output, input_dir;
  std::vector<std::string> names;
  bool have_input = false;
  long bit_rate = 1000000, buffer_size = 327680;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = trim(lines[i]);
    if (line.empty() || line[0] == '#') continue;
    auto space = line.find_first_of(" \t");
    std::string keyword = line.substr(0, space);
    std::string value = space == std::string::npos ? "" : trim(line.substr(space));
    if (keyword == "INPUT") {
      have_input = true;
      for (++i; i < lines.size() && trim(lines[i]) != "END_INPUT"; ++i)
        if (!trim(lines[i]).empty()) expand(trim(lines[i]), names);
      if (i == lines.size()) fail("INPUT without END_INPUT");
    } else if (keyword == "OUTPUT") {
      output = value;
    } else if (keyword == "INPUT_DIR") {
      input_dir = value;
    } else if (keyword == "BASE_FILE_FORMAT") {
      if (value != "PNM" && value != "PPM") fail("unsupported BASE_FILE_FORMAT " + value);
    } else if (keyword == "INPUT_CONVERT") {
      if (value != "*") fail("unsupported INPUT_CONVERT " + value);
    } else if (keyword == "IQSCALE") {
      p.qscale = int(number(value, keyword));
      if (p.qscale < 1 || p.qscale > 31) fail("IQSCALE must be 1 to 31");
    } else if (keyword == "GOP_SIZE") {
      p.gop_size = int(number(value, keyword));
      if (p.gop_size < 1) fail("GOP_SIZE must be positive");
    } else if (keyword == "FRAME_RATE") {
      p.frame_rate_code = caldrakit::myGetFrameRate(value.c_str());
    } else if (keyword == "BIT_RATE") {
      bit_rate = number(value, keyword);
    } else if (keyword == "BUFFER_SIZE") {
      buffer_size = number(value, keyword);
    } else if (keyword == "ASPECT_RATIO") {
      p.aspect_code = int(number(value, keyword));
    } else if (!taken.count(keyword)) {
      fail("unknown parameter " + keyword);
    }
  }
  if (output.empty()) fail("no OUTPUT in " + std::string(argv[1]));
  if (!have_input) fail("no INPUT in " + std::string(argv[1]));
  if (bit_rate < 1 || buffer_size < 1) fail("BIT_RATE and BUFFER_SIZE must be positive");
  p.bit_rate_field = int(std::min<long>((bit_rate + 399) / 400, 0x3FFFF));
  p.vbv_field = int(std::min<long>((buffer_size + 16383) / 16384, 0x3FF));

  std::string dir = input_dir.empty() || input_dir == "." ? "" : input_dir + "/";
  for (const auto& name : names)
    if (!caldrakit::can_open_file_for_input_p(dir + name)) fail("cannot open the frame " + dir + name);
  caldrakit::NativeVideoPort* port = caldrakit::open_mpeg1_output_file(output.c_str(), int(names.size()), p);
  for (const auto& name : names)
    caldrakit::write_pnm_to_video_output_port(caldrakit::read_pnm(dir + name), caldrakit::VideoOutputPort{port});
  caldrakit::close_video_output_port(port);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return caldrakit::run_program(run, argc, argv); }
