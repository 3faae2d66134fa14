// Test fixtures of sampled sound: ESPS FEA_SD files written from 16-bit
// samples in either byte order (with any header word overridden to make a
// corrupt file), and real spoken words recorded at test time with espeak-ng
// and converted by sox to 22050 Hz signed 16-bit mono samples.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace motiontest {

// Runs a program (found on PATH) with its arguments, its standard output
// and error into `log`; its exit status, or -1 when it did not exit.
inline int run_program(const std::vector<std::string>& argv, const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int e = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The eight header words of a good file with its data right after them.
inline std::vector<std::uint32_t> fea_header() { return {0, 3000, 32, 2, 27162, 0, 0, 0}; }

// An FEA_SD file of the header words (fea_header() unless given) and the
// samples, all in one byte order.  `extra` bytes are appended raw.
inline void write_fea_sd(const std::string& path, const std::vector<std::int16_t>& samples, bool big_endian,
                         std::vector<std::uint32_t> header = fea_header(), const std::string& extra = "") {
  std::string bytes;
  auto put = [&](std::uint32_t v, int n) {
    for (int k = 0; k < n; ++k) bytes.push_back(char((v >> (8 * (big_endian ? n - 1 - k : k))) & 0xFF));
  };
  for (std::uint32_t word : header) put(word, 4);
  for (std::int16_t s : samples) put(std::uint16_t(s), 2);
  bytes += extra;
  std::ofstream(path, std::ios::binary) << bytes;
}

// Signed 16-bit little-endian samples of a raw file.
inline std::vector<std::int16_t> raw_samples(const std::string& path) {
  std::string bytes = file_bytes(path);
  std::vector<std::int16_t> out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(std::int16_t(std::uint8_t(bytes[i]) | (std::uint8_t(bytes[i + 1]) << 8)));
  return out;
}

// The word spoken by espeak-ng (voice "en" or "ja"), at 22050 Hz, signed 16
// bits, one channel: the samples sox makes of it.  Empty when either tool
// fails (its output is in dir/tools.log).
inline std::vector<std::int16_t> record_word(const std::string& dir, const std::string& word,
                                             const std::string& voice) {
  std::string wav = dir + "/" + word + "-" + voice + ".wav", raw = dir + "/" + word + "-" + voice + ".raw";
  std::string log = dir + "/tools.log";
  if (run_program({"espeak-ng", "-v", voice, "-w", wav, word}, log) != 0) return {};
  if (run_program({"sox", wav, "-r", "22050", "-e", "signed", "-b", "16", "-c", "1", "-L", "-t", "raw", raw}, log) != 0)
    return {};
  return raw_samples(raw);
}

}  // namespace motiontest
