#include "images/video_jpeg.h"

#include <csetjmp>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "core/error.h"

namespace caldrakit {

namespace {

// libjpeg's messages (its errors and its warnings about corrupt data) on
// standard error after the name of the file they concern, which the reader
// and the writer keep in client_data, so that one bad file among many is
// found; standard output is flushed first.
void jpeg_output_message(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  flush_stdout();
  if (cinfo->client_data != nullptr)
    std::fprintf(stderr, "%s: %s\n", static_cast<const std::string*>(cinfo->client_data)->c_str(), text);
  else
    std::fprintf(stderr, "%s\n", text);
}

// libjpeg's standard error manager: the message, then exit status 1.
[[noreturn]] void jpeg_error_exit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  std::exit(1);
}

jpeg_error_mgr* standard_errors(jpeg_error_mgr* err) {
  jpeg_std_error(err);
  err->error_exit = jpeg_error_exit;
  err->output_message = jpeg_output_message;
  return err;
}

// The writer's error manager: a failed write of the file (a full disk, the
// file-size limit) goes back to the writer's call, out of libjpeg, and is
// reported there (a run-time error may be taken by a handler that carries
// on); other faults are libjpeg's own message.
struct WriterErrors {
  jpeg_error_mgr mgr;  // first: libjpeg's pointer to it is one to this
  std::jmp_buf back;
  bool armed = false;
  int error = 0;
};

[[noreturn]] void write_failed(const std::string& name, int error) {
  runtime_error_message(ErrorKind::kFile, "WRITE-CHAR",
      std::string(std::strerror(error != 0 ? error : EIO)) + ": \"" + name + "\"");
}

[[noreturn]] void jpeg_writer_error_exit(j_common_ptr cinfo) {
  const int error = errno;
  auto* errors = reinterpret_cast<WriterErrors*>(cinfo->err);
  if (cinfo->err->msg_code == JERR_FILE_WRITE && cinfo->client_data != nullptr) {
    if (errors->armed) {
      errors->error = error;
      std::longjmp(errors->back, 1);
    }
    write_failed(*static_cast<const std::string*>(cinfo->client_data), error);
  }
  jpeg_error_exit(cinfo);
}

// The reader's error manager: libjpeg's standard one, and what a reader
// that reports its faults needs to leave libjpeg and say why.
struct ReaderErrors {
  jpeg_error_mgr mgr;  // first: libjpeg sees only this
  void (*standard_emit)(j_common_ptr, int) = nullptr;
  bool report = false;    // faults end the reading, not the program
  bool eof_seen = false;  // the file ended inside the current image
  std::jmp_buf leave;
  std::string fault;
  std::function<void(int, const std::string&)> warn;  // with report: takes the warnings
};

ReaderErrors& reader_errors(j_common_ptr cinfo) { return *reinterpret_cast<ReaderErrors*>(cinfo->err); }

// A warning that the file ended inside the image is remembered; a reader
// that reports its faults says so itself, once it knows which frame it was.
void reader_emit_message(j_common_ptr cinfo, int level) {
  ReaderErrors& e = reader_errors(cinfo);
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
    e.eof_seen = true;
    if (e.report) {
      cinfo->err->num_warnings++;
      return;
    }
  }
  if (level < 0 && e.report && e.warn) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    cinfo->err->num_warnings++;
    e.warn(cinfo->err->msg_code, text);
    return;
  }
  e.standard_emit(cinfo, level);
}

[[noreturn]] void reader_error_exit(j_common_ptr cinfo) {
  ReaderErrors& e = reader_errors(cinfo);
  if (!e.report) jpeg_error_exit(cinfo);
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  e.fault = text;
  std::longjmp(e.leave, 1);
}

}  // namespace

struct JpegReader::State {
  jpeg_decompress_struct cinfo;
  ReaderErrors err;
  std::FILE* file = nullptr;
  std::string name;
  bool cut_short = false;
  bool refused = false;
  std::function<std::string(int, int)> refuse;
  ~State() {
    jpeg_destroy_decompress(&cinfo);
    if (file) std::fclose(file);
  }
};

JpegReader::JpegReader(std::FILE* file, const std::string& name) : s_(std::make_unique<State>()) {
  s_->file = file;
  s_->name = name;
  s_->cinfo.err = standard_errors(&s_->err.mgr);
  s_->err.standard_emit = s_->err.mgr.emit_message;
  s_->err.mgr.emit_message = reader_emit_message;
  s_->err.mgr.error_exit = reader_error_exit;
  jpeg_create_decompress(&s_->cinfo);
  s_->cinfo.client_data = &s_->name;
  jpeg_stdio_src(&s_->cinfo, file);
}

JpegReader::~JpegReader() = default;

void JpegReader::report_faults() { s_->err.report = true; }
const std::string& JpegReader::fault() const { return s_->err.fault; }
bool JpegReader::cut_short() const { return s_->cut_short; }
void JpegReader::check_sizes(std::function<std::string(int, int)> refuse) { s_->refuse = std::move(refuse); }
bool JpegReader::refused() const { return s_->refused; }
void JpegReader::on_warning(std::function<void(int, const std::string&)> warn) { s_->err.warn = std::move(warn); }

bool JpegReader::read() {
  jpeg_decompress_struct& cinfo = s_->cinfo;
  ReaderErrors& err = s_->err;
  if (!err.fault.empty()) return false;  // a fault ends the reading for good
  if (cinfo.src->bytes_in_buffer == 0) {
    int c = std::getc(s_->file);
    if (c == EOF) return false;
    std::ungetc(c, s_->file);
  }
  err.eof_seen = false;
  // libjpeg's errors come back here when the reader reports its faults; the
  // code below keeps nothing in locals that it reads after the jump.
  if (setjmp(err.leave) != 0) {
    jpeg_abort_decompress(&cinfo);
    if (err.eof_seen || cinfo.err->msg_code == JERR_INPUT_EMPTY) {
      s_->cut_short = true;
      err.fault = "the file ends inside a frame";
    }
    return false;
  }
  jpeg_read_header(&cinfo, TRUE);
  std::uint64_t pixels = std::uint64_t(cinfo.image_width) * cinfo.image_height;
  if (pixels > max_jpeg_pixels) {
    char text[160];
    std::snprintf(text, sizeof text, "a frame of %u x %u pixels is larger than %llu pixels",
                  unsigned(cinfo.image_width), unsigned(cinfo.image_height),
                  static_cast<unsigned long long>(max_jpeg_pixels));
    if (err.report) {
      jpeg_abort_decompress(&cinfo);
      err.fault = text;
      return false;
    }
    flush_stdout();
    std::fprintf(stderr, "%s: %s\n", s_->name.c_str(), text);
    std::exit(1);
  }
  if (s_->refuse && err.report) {
    std::string refusal = s_->refuse(int(cinfo.image_width), int(cinfo.image_height));
    if (!refusal.empty()) {
      jpeg_abort_decompress(&cinfo);
      s_->refused = true;
      err.fault = std::move(refusal);
      return false;
    }
  }
  // Grey images come out as colour images of three equal planes.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  width_ = int(cinfo.output_width);
  height_ = int(cinfo.output_height);
  std::size_t row = std::size_t(cinfo.output_width) * std::size_t(cinfo.output_components);
  // As large as this frame; the memory of the frame before is reused.
  rgb_.resize(row * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {rgb_.data() + std::size_t(cinfo.output_scanline) * row};
    jpeg_read_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_decompress(&cinfo);
  if (err.report && err.eof_seen) {
    // Its last rows are libjpeg's grey, not the picture's.
    s_->cut_short = true;
    err.fault = "the file ends inside a frame";
    return false;
  }
  return true;
}

struct JpegWriter::State {
  jpeg_compress_struct cinfo;
  WriterErrors err;
  std::FILE* file = nullptr;
  std::string name;
  ~State() { jpeg_destroy_compress(&cinfo); }
};

JpegWriter::JpegWriter(std::FILE* file, const std::string& name) : s_(std::make_unique<State>()) {
  s_->file = file;
  s_->name = name;
  s_->cinfo.err = standard_errors(&s_->err.mgr);
  s_->err.mgr.error_exit = jpeg_writer_error_exit;
  jpeg_create_compress(&s_->cinfo);
  s_->cinfo.client_data = &s_->name;
  jpeg_stdio_dest(&s_->cinfo, file);
}

JpegWriter::~JpegWriter() = default;

void JpegWriter::write(const std::uint8_t* rgb, int width, int height, std::size_t stride) {
  jpeg_compress_struct& cinfo = s_->cinfo;
  // Only trivially destroyed objects live in this frame while libjpeg runs,
  // so that its failed write may come back here by longjmp.
  if (setjmp(s_->err.back) != 0) {
    s_->err.armed = false;
    // What was begun of the image stays unfinished; the writer is not used
    // again.
    jpeg_abort_compress(&cinfo);
    write_failed(s_->name, s_->err.error);
  }
  s_->err.armed = true;
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[1] = {const_cast<JSAMPLE*>(rgb + std::size_t(cinfo.next_scanline) * stride)};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  s_->err.armed = false;
}

void JpegWriter::finish() {
  errno = 0;
  if (std::fflush(s_->file) != 0 || std::ferror(s_->file))
    runtime_error_message(ErrorKind::kFile, "WRITE-CHAR",
        std::string(std::strerror(errno ? errno : EIO)) + ": \"" + s_->name + "\"");
}

}  // namespace caldrakit
