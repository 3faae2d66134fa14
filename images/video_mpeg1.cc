/*
 * Decodes MPEG-1 video into packed RGB rows and encodes RGB frames as an intra-only MPEG-1
 * elementary stream, with libavcodec and libswscale doing the coding and colour conversion. The
 * reader inspects the first bytes itself, hands them on to the demuxer through a read callback,
 * and then turns one decoded frame into RGB at each read. The writer sets up its encoder at the
 * first frame, writes its own sequence and group headers, and takes only the picture data from the
 * encoder's packets. The caller must end with finish(), since the destructor writes nothing.
 * Stream and codec failures end the process, while write errors go to the run-time error handler.
 */
#include "images/video_mpeg1.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "images/detail/codec_library.h"

namespace caldrakit {

namespace {

// std::exit does not unwind the stack, so destructors of half-built objects in the callers do not
// run.
[[noreturn]] void fail(const std::string& message) {
  flush_stdout();
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

// Each of these is the fourth byte of a start code, after the prefix 00 00 01.
constexpr std::uint8_t sequence_header_code = 0xB3;
constexpr std::uint8_t sequence_end_code = 0xB7;
constexpr std::uint8_t system_pack_code = 0xBA;
constexpr std::uint8_t gop_code = 0xB8;
constexpr std::uint8_t picture_code = 0x00;

// Reads four bytes, so the caller must first know that at least four are there.
bool start_code_p(const std::uint8_t* p, std::uint8_t code) {
  return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == code;
}

// Bits written from the most significant end.
class BitWriter {
 public:
  // Takes the low `bits` bits of value, highest first; bits may be at most 32. For example put(5,
  // 3) leaves 101 waiting in acc_, and a following put(0, 5) completes the byte 10100000, 0xA0.
  void put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      acc_ = static_cast<std::uint8_t>((acc_ << 1) | ((value >> i) & 1));
      if (++n_ == 8) {
        bytes_.push_back(acc_);
        acc_ = 0;
        n_ = 0;
      }
    }
  }
  // Zero bits up to the next byte.
  const std::vector<std::uint8_t>& bytes() {
    // The padding completes the last byte and brings n_ back to 0, so calling this again adds
    // nothing.
    if (n_) put(0, 8 - n_);
    return bytes_;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint8_t acc_ = 0;
  // Bits waiting in acc_, 0 to 7 between calls.
  int n_ = 0;
};

}  // namespace

int myGetFrameRate(const char* text) {
  // Rounding absorbs the binary error of decimal fractions, so "23.976" gives exactly 23976. Only
  // exact matches pass: "23.98" gives 23980 and is refused, as is text without a number, which
  // atof reads as 0.
  long rate = std::lround(std::atof(text) * 1000.0);
  switch (rate) {
    case 23976: return 1;
    case 24000: return 2;
    case 25000: return 3;
    case 29970: return 4;
    case 30000: return 5;
    case 50000: return 6;
    case 59940: return 7;
    case 60000: return 8;
  }
  flush_stdout();
  std::fprintf(stderr, "INVALID FRAME RATE: %s frames/sec\n", text);
  std::exit(1);
}

// ---------------------------------------------------------------------------
// Reading.

struct Mpeg1Reader::Codec {
  // Owned here and closed by the destructor, also when no codec library was ever needed.
  std::FILE* file = nullptr;
  std::string name;
  // The bytes looked at before the demuxer starts, handed to it first.
  std::vector<std::uint8_t> prefix;
  std::size_t prefix_used = 0;

  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* sws = nullptr;
  // The codec libraries, once the file is known to need them.
  const detail::CodecLibrary* av = nullptr;
  int stream = -1;
  // Set once the decoder has been told that no more packets come.
  bool draining = false;

  // The demuxer's source of bytes: what is left of prefix, then the file, within one call if need
  // be. A short count is passed on as it is; only a call that gets nothing reports the end or a
  // read error.
  static int read_packet(void* opaque, std::uint8_t* buf, int size) {
    auto* c = static_cast<Codec*>(opaque);
    int n = 0;
    while (n < size && c->prefix_used < c->prefix.size()) buf[n++] = c->prefix[c->prefix_used++];
    if (n < size) n += static_cast<int>(std::fread(buf + n, 1, std::size_t(size - n), c->file));
    if (n == 0) return std::ferror(c->file) ? AVERROR(EIO) : AVERROR_EOF;
    return n;
  }

  ~Codec() {
    // av stays null for a file without pictures, and then none of these objects exist.
    if (av) {
      av->sws_freeContext(sws);
      av->av_frame_free(&frame);
      av->av_packet_free(&packet);
      av->avcodec_free_context(&decoder);
      // The format context reads through io, so it is closed before io is freed.
      if (format) av->avformat_close_input(&format);
      if (io) {
        // Freed through io->buffer and not the pointer first allocated, because libavformat may
        // have replaced the buffer.
        av->av_freep(&io->buffer);
        av->avio_context_free(&io);
      }
    }
    if (file) std::fclose(file);
  }
};

Mpeg1Reader::Mpeg1Reader(std::FILE* file, const std::string& name) : c_(std::make_unique<Codec>()) {
  c_->file = file;
  c_->name = name;
  // The sequence header's first 8 bytes after its start code give the size.
  std::uint8_t head[12];
  std::size_t got = std::fread(head, 1, sizeof head, file);
  c_->prefix.assign(head, head + got);
  // The end code counts as an empty stream only when those four bytes are the whole file.
  if (got == 0 || (got == 4 && start_code_p(head, sequence_end_code))) {
    ended_ = true;  // no picture at all
    return;
  }
  // All 12 bytes are required, because the size is taken from bytes 4 to 6.
  bool raw = got == sizeof head && start_code_p(head, sequence_header_code);
  bool system = got >= 4 && start_code_p(head, system_pack_code);
  if (!raw && !system) fail("mpeg_play: " + name + " does not begin with an MPEG sequence header");
  if (raw) {
    // Two 12-bit numbers share three bytes. For 352 x 240 they are 16 00 F0: 0x16 << 4 gives 352,
    // and the low half of the second byte with F0 gives 240.
    width_ = (head[4] << 4) | (head[5] >> 4);
    height_ = ((head[5] & 0x0F) << 8) | head[6];
  }

  const detail::CodecLibrary& av = *(c_->av = &detail::codec_library("mpeg_play"));
  constexpr int io_size = 1 << 16;
  auto* io_buffer = static_cast<std::uint8_t*>(av.av_malloc(io_size));
  // The callback keeps the raw Codec pointer; it stays valid because the Codec lives on the heap
  // for as long as c_ owns it.
  c_->io = av.avio_alloc_context(io_buffer, io_size, 0, c_.get(), &Codec::read_packet, nullptr, nullptr);
  c_->format = av.avformat_alloc_context();
  if (!io_buffer || !c_->io || !c_->format) fail("mpeg_play: out of memory");
  c_->format->pb = c_->io;
  // Marks pb as the caller's, so that closing the format leaves io for ~Codec to free.
  c_->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  // The demuxer is named from the first bytes, not left to libavformat's guess.
  const AVInputFormat* demuxer = av.av_find_input_format(raw ? "mpegvideo" : "mpeg");
  if (av.avformat_open_input(&c_->format, nullptr, demuxer, nullptr) < 0) {
    c_->format = nullptr;  // freed by the failed open
    fail("mpeg_play: cannot read the MPEG stream of " + name);
  }
  // A system stream's picture size is known only after some of its packets have been examined; a
  // raw stream gave its size above.
  if (system && av.avformat_find_stream_info(c_->format, nullptr) < 0)
    fail("mpeg_play: cannot read the MPEG stream of " + name);
  const AVCodec* codec = nullptr;
  c_->stream = av.av_find_best_stream(c_->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (c_->stream < 0 || !codec) fail("mpeg_play: no MPEG video stream in " + name);
  AVCodecParameters* par = c_->format->streams[c_->stream]->codecpar;
  if (system) {
    width_ = par->width;
    height_ = par->height;
  }
  c_->decoder = av.avcodec_alloc_context3(codec);
  c_->packet = av.av_packet_alloc();
  c_->frame = av.av_frame_alloc();
  if (!c_->decoder || !c_->packet || !c_->frame) fail("mpeg_play: out of memory");
  av.avcodec_parameters_to_context(c_->decoder, par);
  c_->decoder->thread_count = 1;
  if (av.avcodec_open2(c_->decoder, codec, nullptr) < 0) fail("mpeg_play: cannot start the MPEG decoder");
}

// Defined here, where Codec is a complete type, as the unique_ptr needs to delete it.
Mpeg1Reader::~Mpeg1Reader() = default;

bool Mpeg1Reader::read() {
  // Must come before c.av is used, which is null when the constructor found no picture.
  if (ended_) return false;
  Codec& c = *c_;
  const detail::CodecLibrary& av = *c.av;
  for (;;) {
    // Finished frames are taken before more input is given, since one packet may yield no frame or
    // several. EAGAIN means that the decoder wants another packet.
    int r = av.avcodec_receive_frame(c.decoder, c.frame);
    if (r == 0) break;
    if (r == AVERROR_EOF || (r == AVERROR(EAGAIN) && c.draining)) {
      ended_ = true;
      return false;
    }
    if (r != AVERROR(EAGAIN)) fail("mpeg_play: cannot decode " + c.name);
    if (av.av_read_frame(c.format, c.packet) < 0) {
      // A null packet makes the decoder hand out the frames it still holds back; the loop goes on
      // until it reports the end.
      av.avcodec_send_packet(c.decoder, nullptr);
      c.draining = true;
      continue;
    }
    // A damaged packet is skipped, as a decoder does on a broken stream.
    if (c.packet->stream_index == c.stream) av.avcodec_send_packet(c.decoder, c.packet);
    // Packets of other streams are dropped here too, so each one read is released.
    av.av_packet_unref(c.packet);
  }
  AVFrame* f = c.frame;
  // The size follows the decoded frame, so it may differ from the one the constructor found.
  width_ = f->width;
  height_ = f->height;
  // Returns the same converter while size and format are unchanged, and replaces it otherwise.
  c.sws = av.sws_getCachedContext(c.sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                               f->height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!c.sws) fail("mpeg_play: cannot convert the pictures of " + c.name);
  // Room past the last row: the converter's vector code may store a little
  // beyond the end of a row.
  rgb_.resize(std::size_t(f->width) * std::size_t(f->height) * 3 + 256);
  std::uint8_t* to[4] = {rgb_.data(), nullptr, nullptr, nullptr};
  // Rows are packed with no gap between them, so row y starts at y × width × 3.
  int to_stride[4] = {f->width * 3, 0, 0, 0};
  av.sws_scale(c.sws, f->data, f->linesize, 0, f->height, to, to_stride);
  av.av_frame_unref(f);
  return true;
}

// ---------------------------------------------------------------------------
// Writing.

struct Mpeg1Writer::Codec {
  AVCodecContext* encoder = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* sws = nullptr;
  std::vector<std::uint8_t> padded;  // a frame smaller than the picture, filled out
  // Bound when the Codec is made, which is at the first write(); a writer that gets no frame never
  // opens the library.
  const detail::CodecLibrary& av = detail::codec_library("mpeg_encode");

  ~Codec() {
    av.sws_freeContext(sws);
    av.av_packet_free(&packet);
    av.av_frame_free(&frame);
    av.avcodec_free_context(&encoder);
  }
};

Mpeg1Writer::Mpeg1Writer(std::FILE* file, const std::string& name, int declared, const Mpeg1Parameters& parameters)
    : file_(file), name_(name), declared_(declared), p_(parameters) {}

Mpeg1Writer::~Mpeg1Writer() = default;

void Mpeg1Writer::put(const std::uint8_t* bytes, std::size_t n) {
  if (std::fwrite(bytes, 1, n, file_) != n)
    runtime_error_message(ErrorKind::kFile, "WRITE-CHAR", std::string(std::strerror(errno)) + ": \"" + name_ + "\"");
}

void Mpeg1Writer::write(const std::uint8_t* rgb, int width, int height, std::size_t stride) {
  // Counted before the declared limit is checked, so frames() includes dropped frames.
  int number = frame_number_++;
  // Runs for the first frame even when declared_ is 0, so the sequence header is then written
  // without a picture.
  if (!c_) {
    // A frame of 350 x 250 gives a picture of 336 x 240.
    width_ = trimmed(width);
    height_ = trimmed(height);
    if (width_ == 0 || height_ == 0)
      fail("mpeg_encode: a frame of " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels holds no 16 x 16 picture");
    // The sequence header has 12 bits for each dimension.
    if (width_ > 4095 || height_ > 4095)
      fail("mpeg_encode: a picture of " + std::to_string(width_) + " x " + std::to_string(height_) +
           " pixels is too large for MPEG-1");
    c_ = std::make_unique<Codec>();
    const AVCodec* codec = c_->av.avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
    if (!codec) fail("mpeg_encode: no MPEG-1 encoder");
    AVCodecContext* e = c_->encoder = c_->av.avcodec_alloc_context3(codec);
    c_->frame = c_->av.av_frame_alloc();
    c_->packet = c_->av.av_packet_alloc();
    if (!e || !c_->frame || !c_->packet) fail("mpeg_encode: out of memory");
    e->width = width_;
    e->height = height_;
    e->pix_fmt = AV_PIX_FMT_YUV420P;
    // These rates serve only the encoder; the stream's rate code comes from p_, as put_picture
    // drops the encoder's own headers.
    e->time_base = {1, 30};
    e->framerate = {30, 1};
    e->sample_aspect_ratio = {1, 1};
    // This is the encoder's key-frame interval; the spacing of group headers in the file is
    // p_.gop_size.
    e->gop_size = 1;  // intra pictures only
    e->max_b_frames = 0;
    e->thread_count = 1;  // one slice a picture
    e->flags |= AV_CODEC_FLAG_QSCALE;
    e->global_quality = FF_QP2LAMBDA * p_.qscale;
    if (c_->av.avcodec_open2(e, codec, nullptr) < 0) fail("mpeg_encode: cannot start the MPEG-1 encoder");
    AVFrame* f = c_->frame;
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width_;
    f->height = height_;
    if (c_->av.av_frame_get_buffer(f, 0) < 0) fail("mpeg_encode: out of memory");

    // The fields add up to 96 bits, exactly 12 bytes, so no padding is added.
    BitWriter h;
    h.put(0x000001B3, 32);
    h.put(std::uint32_t(width_), 12);
    h.put(std::uint32_t(height_), 12);
    h.put(std::uint32_t(p_.aspect_code), 4);
    h.put(std::uint32_t(p_.frame_rate_code), 4);
    h.put(std::uint32_t(p_.bit_rate_field), 18);
    h.put(1, 1);  // marker
    h.put(std::uint32_t(p_.vbv_field), 10);
    h.put(0, 1);  // constrained parameters
    h.put(0, 1);  // default intra quantiser matrix
    h.put(0, 1);  // default non-intra quantiser matrix
    put(h.bytes().data(), h.bytes().size());
  }
  if (number >= declared_) return;

  // The picture is the frame's top-left part; a frame smaller than it is
  // filled out with black.
  const std::uint8_t* from = rgb;
  // A larger frame needs no copy: the converter is told the picture's size and steps by the
  // frame's own stride, so it reads just the top-left part.
  if (width < width_ || height < height_) {
    // Zeroed for each such frame, so nothing of an earlier one shows through.
    c_->padded.assign(std::size_t(width_) * std::size_t(height_) * 3 + 256, 0);
    // For a 320 x 240 picture, a 300 x 260 frame copies 300 pixels of 240 rows and leaves 20 black
    // at the right.
    int w = std::min(width, width_), h = std::min(height, height_);
    for (int y = 0; y < h; ++y)
      std::memcpy(&c_->padded[std::size_t(y) * std::size_t(width_) * 3], rgb + std::size_t(y) * stride,
                  std::size_t(w) * 3);
    from = c_->padded.data();
    stride = std::size_t(width_) * 3;
  }
  AVFrame* f = c_->frame;
  // The encoder may still hold a reference to the buffers of the last frame sent; this gives the
  // frame fresh ones in that case.
  if (c_->av.av_frame_make_writable(f) < 0) fail("mpeg_encode: out of memory");
  c_->sws = c_->av.sws_getCachedContext(c_->sws, width_, height_, AV_PIX_FMT_RGB24, width_, height_, AV_PIX_FMT_YUV420P,
                                 SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!c_->sws) fail("mpeg_encode: cannot convert the frames");
  const std::uint8_t* src[4] = {from, nullptr, nullptr, nullptr};
  int src_stride[4] = {static_cast<int>(stride), 0, 0, 0};
  c_->av.sws_scale(c_->sws, src, src_stride, 0, height_, f->data, f->linesize);
  f->pts = number;
  f->quality = c_->encoder->global_quality;
  f->pict_type = AV_PICTURE_TYPE_I;
  if (c_->av.avcodec_send_frame(c_->encoder, f) < 0) fail("mpeg_encode: cannot encode a picture");
  // The encoder may give no packet yet; finish() collects what is left.
  while (c_->av.avcodec_receive_packet(c_->encoder, c_->packet) == 0) {
    put_picture(c_->packet->data, std::size_t(c_->packet->size));
    c_->av.av_packet_unref(c_->packet);
  }
}

// The encoder's packet holds a sequence and a group header of its own before
// the picture; only the picture is kept, behind our group header when one
// is due, its temporal reference counted within our group.
void Mpeg1Writer::put_picture(const std::uint8_t* packet, std::size_t n) {
  // Stops at the first picture start code. If there is none, at ends fewer than six bytes before
  // the end, so the check below catches both that and a cut-off picture header.
  std::size_t at = 0;
  while (at + 4 <= n && !start_code_p(packet + at, picture_code)) ++at;
  if (at + 6 > n) fail("mpeg_encode: the encoder gave no picture");
  // Counts pictures written, not frames taken.
  int in_group = picture_number_ % p_.gop_size;
  if (in_group == 0) {
    int k = picture_number_;  // time code of the group's first picture, at 30 a second
    BitWriter g;
    g.put(0x000001B8, 32);
    g.put(0, 1);  // no drop frames
    // Hours, minutes, seconds and pictures. Picture 4992 gives 0, 2, 46 and 12: 166 seconds are
    // 4980 pictures, and 12 remain. The whole header is 59 bits, padded to 8 bytes.
    g.put(std::uint32_t(k / 108000 % 24), 5);
    g.put(std::uint32_t(k / 1800 % 60), 6);
    g.put(1, 1);  // marker
    g.put(std::uint32_t(k / 30 % 60), 6);
    g.put(std::uint32_t(k % 30), 6);
    g.put(1, 1);  // closed: intra pictures need nothing before them
    g.put(0, 1);  // no broken link
    put(g.bytes().data(), g.bytes().size());
  }
  std::uint8_t head[6];
  std::memcpy(head, packet + at, 6);
  // The temporal reference is 10 bits: all of byte 4 and the top two of byte 5, whose other six
  // belong to later fields and are kept. For picture 13 of a group, byte 4 becomes 3 and the top
  // bits of byte 5 become 01.
  unsigned tr = unsigned(in_group) & 0x3FF;
  head[4] = static_cast<std::uint8_t>(tr >> 2);
  head[5] = static_cast<std::uint8_t>((head[5] & 0x3F) | ((tr & 3) << 6));
  put(head, 6);
  put(packet + at + 6, n - at - 6);
  ++picture_number_;
}

void Mpeg1Writer::finish() {
  if (finished_) return;
  // Set before anything is written, so a second call does nothing even after a failed write.
  finished_ = true;
  if (c_) {
    // A null frame makes the encoder give up its remaining packets.
    c_->av.avcodec_send_frame(c_->encoder, nullptr);
    while (c_->av.avcodec_receive_packet(c_->encoder, c_->packet) == 0) {
      put_picture(c_->packet->data, std::size_t(c_->packet->size));
      c_->av.av_packet_unref(c_->packet);
    }
  }
  // Written even when no frame came; the file is then just these four bytes, which Mpeg1Reader
  // takes as a stream without pictures.
  const std::uint8_t end[4] = {0, 0, 1, sequence_end_code};
  put(end, 4);
  // Cleared so that an old error is not reported; if the stream's error flag is set but errno is
  // not, EIO stands in.
  errno = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_))
    runtime_error_message(ErrorKind::kFile, "WRITE-CHAR",
        std::string(std::strerror(errno ? errno : EIO)) + ": \"" + name_ + "\"");
}

}  // namespace caldrakit
