// Spoken output: a text is spoken by playing recordings of its words one
// after another, each word an FEA_SD file (signals.h) of the current
// language (*language* of describe.h), written to the sound device as
// 16-bit signed little-endian samples.
//
// The device and the pathnames of the recordings are library globals:
// sound_device ("/dev/dsp") and spoken_word_template
// ("/home/varne/tandry/audio/~a.sd", its ~a filled with the language
// directory, "/" and the word).  The device is opened once per played word,
// for writing at its end without being created or truncated, so a regular
// file in its place receives the samples of every word in order.  A word is
// one pathname component: a word holding "/" is refused ("Invalid word:
// ~s") before any file is opened.
#pragma once

#include <cstdio>
#include <string>

#include "core/value.h"

namespace marlib {

using caldrakit::Value;

extern std::string sound_device;
extern std::string spoken_word_template;
// *spoken-word-cache*: ("directory/word" . signal) pairs, newest first,
// never emptied.
extern Value spoken_word_cache;

namespace native {
// SNDCTL_DSP_RESET, SNDCTL_DSP_SYNC, SNDCTL_DSP_SPEED (rate) and
// SNDCTL_DSP_SETFMT (AFMT_S16_LE) on the stream's descriptor, in this
// order; their results are not looked at.
void set_speed_and_format(std::FILE* stream, int rate);
}  // namespace native

// The words of the text (white-space separated), every recording found
// first, then played in order.  An empty text plays nothing.
void speak(const std::string& text);
// The recording of one word in the current language, from the cache or its
// file; *language* other than ENGLISH or JAPANESE is "This shouldn't
// happen".
Value word_to_signal(const std::string& word);
// Plays one signal from index 0 to its max-index, after the checks of its
// rate ("Can't play signal with unknown sample rate"), of its samples below
// 0 ("Can't write signals with non-zero prior content") and of its prior
// and posterior samples ("Can't write non-quiescent signals"); a sample
// that rounds outside −32768 .. 32767 is "Sample out of range".
void signal_to_dev_dsp(const Value& signal);

}  // namespace marlib
