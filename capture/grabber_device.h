// The frame-grabber device as the grabber drives it: its path, the seven
// requests with their request words, and the byte layouts of the records
// they pass.  Requests use the Linux ioctl encoding with type letter 'x';
// "write" requests pass a record to the driver, the one "read" request
// receives the frame-offset block.
//
// What the grabber relies on in return: the two words of the frame-offset
// block named below, a read-only shared mapping of the device at offset 0
// of the block's map length holding the current frame at the block's frame
// offset (height x width pixels, rows top to bottom, 4 bytes a pixel in
// the order blue, green, red, ignored), and one SIGUSR2 per grabbed frame
// after METEORSSIGNAL 12 and METEORCAPTUR 2, none after METEORCAPFRM stop
// or METEORSSIGNAL 0.
//
// This header holds only plain constants and records so that a simulated
// device (a test seam or a preloaded library) can be written against it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace marlib {

// The device path.  It is also the path given to ftok() for the
// viewfinder's shared-memory key, so it must exist as a file.
inline constexpr const char kMeteorDevicePath[] = "/dev/mmetfgrab0";

// Request words (direction | size << 16 | 'x' << 8 | number).
inline constexpr unsigned long METEORCAPTUR = 0x40047801UL;   // write, 4 bytes
inline constexpr unsigned long METEORCAPFRM = 0x40067802UL;   // write, 6 bytes
inline constexpr unsigned long METEORSETGEO = 0x400c7803UL;   // write, 12 bytes
inline constexpr unsigned long METEORSFMT = 0x40047807UL;     // write, 4 bytes
inline constexpr unsigned long METEORSINPUT = 0x40047808UL;   // write, 4 bytes
inline constexpr unsigned long METEORSSIGNAL = 0x4004780cUL;  // write, 4 bytes
inline constexpr unsigned long METEORGFROFF = 0x84087815UL;   // read, 1032 bytes

// The argument size coded in a request word.
inline constexpr std::size_t meteor_request_size(unsigned long request) {
  return (request >> 16) & 0x3fffUL;
}

// METEORSETGEO: the picture the driver is to deliver.
struct MeteorGeometry {
  std::uint16_t rows;     // byte 0
  std::uint16_t columns;  // byte 2
  std::uint16_t frames;   // byte 4; the grabber always sends 1
  std::uint16_t pad;      // byte 6
  std::uint32_t oformat;  // byte 8; the grabber always sends 0x20000
};
static_assert(sizeof(MeteorGeometry) == 12);
static_assert(offsetof(MeteorGeometry, rows) == 0);
static_assert(offsetof(MeteorGeometry, columns) == 2);
static_assert(offsetof(MeteorGeometry, frames) == 4);
static_assert(offsetof(MeteorGeometry, oformat) == 8);

// METEORGFROFF: filled by the driver.  Only two words are read.
struct MeteorFrameOffset {
  std::uint32_t frame_offset;  // byte 0: the current frame within the mapping
  std::uint32_t other[255];    // bytes 4 .. 1023: not read
  std::uint32_t map_size;      // byte 1024: the length to map
  std::uint32_t reserved;      // bytes 1028 .. 1031: not read
};
static_assert(sizeof(MeteorFrameOffset) == 1032);
static_assert(offsetof(MeteorFrameOffset, map_size) == 1024);

// METEORCAPFRM: frame-capture command.  Only the command is used.
struct MeteorCaptureFrame {
  std::int16_t command;    // byte 0
  std::int16_t lowat;      // byte 2
  std::int16_t hiwat;      // byte 4
};
static_assert(sizeof(MeteorCaptureFrame) == 6);

static_assert(meteor_request_size(METEORCAPTUR) == 4);
static_assert(meteor_request_size(METEORCAPFRM) == sizeof(MeteorCaptureFrame));
static_assert(meteor_request_size(METEORSETGEO) == sizeof(MeteorGeometry));
static_assert(meteor_request_size(METEORSFMT) == 4);
static_assert(meteor_request_size(METEORSINPUT) == 4);
static_assert(meteor_request_size(METEORSSIGNAL) == 4);
static_assert(meteor_request_size(METEORGFROFF) == sizeof(MeteorFrameOffset));

// The values this grabber sends.  METEORCAPTUR, METEORSFMT, METEORSINPUT
// and METEORSSIGNAL take a 32-bit integer.
inline constexpr std::uint32_t kMeteorCapContinuous = 2;   // METEORCAPTUR
inline constexpr std::int16_t kMeteorCapStopCont = 2;      // METEORCAPFRM command
inline constexpr std::uint32_t kMeteorGeoRgb24 = 0x20000;  // oformat: 4 bytes a pixel
inline constexpr std::uint32_t kMeteorFmtNtsc = 0x100;     // METEORSFMT
inline constexpr std::uint32_t kMeteorInputDev0 = 0x1000;  // METEORSINPUT
inline constexpr std::uint32_t kMeteorSignalFrame = 12;    // METEORSSIGNAL: SIGUSR2
inline constexpr std::uint32_t kMeteorSignalNone = 0;      // METEORSSIGNAL: stop
inline constexpr int kMeteorBytesPerPixel = 4;             // blue, green, red, ignored

// The stop command's water marks are not relied on; the grabber sends 0.

}  // namespace marlib
