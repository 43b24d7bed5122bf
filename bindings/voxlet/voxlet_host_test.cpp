// voxlet in a host: the speech library is set up once per process, with one
// Info line, however many states construct a Voxlet.

#include "Voxlet.h"

#include "QuilletCaptureTest.h"
#include "testing/HostState.h"

#include <gtest/gtest.h>

namespace {

class VoxletHost : public QuilletCaptureTest {};

TEST_F(VoxletHost, OnlyTheFirstConstructionInitializesAndLogs) {
  CHostState first("voxlet", LuaGate::Guarded<CVoxlet::OpenModule>);
  CHostState second("voxlet", LuaGate::Guarded<CVoxlet::OpenModule>);
  EXPECT_EQ("userdata", first.Run("return type(require('voxlet').Voxlet('ignored', 5))"));
  EXPECT_EQ("userdata", second.Run("local voxlet = require('voxlet') voxlet.Voxlet() return type(voxlet.Voxlet())"));
  ASSERT_EQ(1u, m_records.size());
  EXPECT_EQ("[CVoxlet::InitializeClient] client initialized", m_records[0].message);
  EXPECT_EQ(Quillet::LEVEL_INFO, m_records[0].level);
  EXPECT_EQ("Voxlet", m_records[0].application);
}

}  // namespace
