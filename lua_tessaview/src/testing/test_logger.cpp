// Linked into every model test program: the model logs through g_logger,
// which the module's first load creates in production. Every level is on so
// that tests can capture any line; nothing is written anywhere.
#include <gtest/gtest.h>

#include "Quillet.h"
#include "logging.h"

namespace {

class TessaviewLoggerEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    if (g_logger) return;
    Quillet::SetDefaults(Quillet::LEVEL_ALL, 0, 0);
    g_logger.reset(new NLibQuillet2Cpp::CLogger("Tessaview"));
  }
};

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new TessaviewLoggerEnvironment);

}  // namespace
