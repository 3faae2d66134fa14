// A scratch directory for a run of the batch program and the files put in
// it: a small still movie with its models, or a copy of the bundled example.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "quilmar/test/run_quilmar.h"

namespace quilmar_test {

class QuilmarFiles : public testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/quilmar-test-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // A one-object movie of `frames` frames: a block standing on the floor
  // edge of nothing, so its model grounds it.
  void write_still_movie(int frames, int model_files, const std::string& base = "still") {
    std::string polygon = "#(#(100 100) #(140 100) #(140 140) #(100 140))";
    std::string movie = "#(";
    for (int i = 0; i < frames; ++i) movie += (i ? " (" : "(") + polygon + ")";
    movie += ")";
    spit(path(base + ".polygon-movie"), movie + "\n");
    std::string model = "#(KINEMATIC-MODEL #(#(#F)) #() #() #() #(#T))";
    for (int i = 0; i < model_files; ++i)
      spit(path(base + "-" + std::to_string(i) + "-most-preferred-model.kgp"),
           "((" + polygon + ") (" + model + "))\n");
  }
  // The bundled example (three objects, twenty frames, models chosen
  // without -fast) copied into the directory.
  void copy_example() {
    for (const auto& e : std::filesystem::directory_iterator(std::string(QUILMAR_EXAMPLES) + "/pick-up"))
      std::filesystem::copy_file(e.path(), path(e.path().filename().string()));
  }
  std::string model_file(int frame) const {
    return path("pick-up-" + std::to_string(frame) + "-most-preferred-model.kgp");
  }
  // Replaces the one occurrence of `from` in model file `frame`.
  void edit_model_file(int frame, const std::string& from, const std::string& to) {
    std::string text = slurp(model_file(frame));
    std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << text;
    ASSERT_EQ(text.find(from, at + 1), std::string::npos) << text;
    spit(model_file(frame), text.replace(at, from.size(), to));
  }
  std::size_t entries() const {
    return std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator());
  }
  std::string dir_;
};

}  // namespace quilmar_test
