#pragma once
// Sessions over the generated stand-in models.

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "kivo/analysis/model_session.hpp"
#include "kivo/testing/paths.hpp"

namespace kivo::analysis::fixtures {

// A session over the stand-in model `file`; a model that does not open fails the test and
// gives null.
inline std::unique_ptr<ModelSession> open_standin(std::string_view file) {
  auto session = open_model_session(kivo::testing::standin_model(file));
  EXPECT_TRUE(session.has_value()) << session.error();
  return session ? std::move(*session) : nullptr;
}

}  // namespace kivo::analysis::fixtures
