/*
 * Turns a text into sound: speak looks up the recording of each word, then writes the signals one
 * after another to the sound device. Lookups go through spoken_word_cache, which word_to_signal
 * searches and extends; its key and pathname depend on the language current at that call.
 * signal_to_dev_dsp checks a signal before it opens the device, sets speed and format, and then
 * streams rounded samples.
 */
#include "motion/speech.h"

#include <fcntl.h>
#include <linux/soundcard.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/error.h"
#include "core/printer.h"
#include "core/strings.h"
#include "motion/describe.h"
#include "motion/signals.h"

namespace marlib {

std::string sound_device = "/dev/dsp";
std::string spoken_word_template = "/home/varne/tandry/audio/~a.sd";
Value spoken_word_cache = caldrakit::kNil;

namespace native {

void set_speed_and_format(std::FILE* stream, int rate) {
  int fd = fileno(stream);
  // The driver may write the values it chose back through these pointers, so they are locals.
  int speed = rate, format = AFMT_S16_LE;
  (void)ioctl(fd, SNDCTL_DSP_RESET, 0);
  (void)ioctl(fd, SNDCTL_DSP_SYNC, 0);
  (void)ioctl(fd, SNDCTL_DSP_SPEED, &speed);
  (void)ioctl(fd, SNDCTL_DSP_SETFMT, &format);
}

}  // namespace native

namespace {

[[noreturn]] void device_error(const std::string& pathname, int err) {
  caldrakit::runtime_error_message(
      caldrakit::ErrorKind::kFile, "FILENAME->FILE",
      std::string(std::strerror(err)) + ": " + caldrakit::write_to_string(caldrakit::make_string(pathname)));
}

bool silent_p(const Value& x) { return caldrakit::number_p(x) && caldrakit::number_value(x) == 0.0; }

std::int64_t integer_field(const Value& v) {
  if (!v.is_fixnum()) caldrakit::runtime_error("SIGNAL->/DEV/DSP", "Argument is not an INTEGER: ~s", v);
  return v.fixnum_value();
}

}  // namespace

Value word_to_signal(const std::string& word) {
  std::string directory;
  if (caldrakit::eq_p(language, caldrakit::intern("ENGLISH")))
    directory = "english";
  else if (caldrakit::eq_p(language, caldrakit::intern("JAPANESE")))
    directory = "japanese";
  else
    caldrakit::fuck_up();
  if (word.find('/') != std::string::npos) caldrakit::panic("Invalid word: ~s", caldrakit::make_string(word));
  // The directory is part of the key, so one word has separate entries per language;
  // "english/left" also fills ~a, giving a pathname ending in audio/english/left.sd.
  std::string key = directory + "/" + word;
  for (Value p = spoken_word_cache; caldrakit::pair_p(p); p = caldrakit::cdr(p)) {
    const Value& entry = caldrakit::car(p);
    if (caldrakit::string_chars(caldrakit::car(entry)) == key) return caldrakit::cdr(entry);
  }
  std::string pathname = caldrakit::format_string(spoken_word_template, caldrakit::make_string(key));
  Value signal = mapped_file_to_signal(pathname);
  // Reached only after the search missed and the file was mapped. The entry keeps the signal, and
  // with it the mapping, alive.
  spoken_word_cache = caldrakit::cons(caldrakit::cons(caldrakit::make_string(key), signal), spoken_word_cache);
  return signal;
}

void signal_to_dev_dsp(const Value& s) {
  Value rate = sample_rate(s);
  if (!rate.truthy()) caldrakit::panic("Can't play signal with unknown sample rate");
  // With min-index −3 this reads −3, −2 and −1; with 0 or more it does nothing.
  for (std::int64_t i = integer_field(min_index(s)); i < 0; ++i)
    if (!silent_p(signal_ref(s, caldrakit::make_integer(i))))
      caldrakit::panic("Can't write signals with non-zero prior content");
  if (!silent_p(signal_posterior_sample(s)) || !silent_p(signal_prior_sample(s)))
    caldrakit::panic("Can't write non-quiescent signals");

  int fd = ::open(sound_device.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) device_error(sound_device, errno);
  std::FILE* out = fdopen(fd, "ab");
  if (out == nullptr) {
    // Saved because close may change errno. Once fdopen succeeds, the stream owns the descriptor
    // and fclose closes it.
    int err = errno;
    ::close(fd);
    device_error(sound_device, err);
  }
  native::set_speed_and_format(out, int(std::floor(caldrakit::number_value(rate) + 0.5)));
  std::int64_t end = integer_field(max_index(s));
  for (std::int64_t i = 0; i < end; ++i) {
    Value x = signal_ref(s, caldrakit::make_integer(i));
    // Halves round upward: 2.5 gives 3 and −2.5 gives −2.
    double v = std::floor(caldrakit::number_value(x) + 0.5);
    // Written as a negated range so that NaN, which fails both comparisons, is refused before the
    // integer cast.
    if (!(v >= -32768.0 && v <= 32767.0)) {
      // The samples before this one reach the device before the panic.
      std::fclose(out);
      caldrakit::panic("Sample out of range");
    }
    write_little_endian_double_byte(caldrakit::make_integer(std::int64_t(v)), out);
  }
  // Both are read before fclose, which flushes what is still buffered and may fail itself,
  // replacing errno.
  bool failed = std::ferror(out) != 0;
  int err = errno;
  if (std::fclose(out) != 0 || failed) {
    if (!failed) err = errno;
    caldrakit::runtime_error_message(
        caldrakit::ErrorKind::kOther, "SIGNAL->/DEV/DSP",
        std::string(std::strerror(err ? err : EIO)) + ": " +
            caldrakit::write_to_string(caldrakit::make_string(sound_device)));
  }
}

void speak(const std::string& text) {
  std::vector<Value> signals;
  // A word said twice is mapped once; its second lookup finds the cache entry.
  for (const std::string& word : caldrakit::fields(text)) signals.push_back(word_to_signal(word));
  for (const Value& s : signals) signal_to_dev_dsp(s);
}

}  // namespace marlib
