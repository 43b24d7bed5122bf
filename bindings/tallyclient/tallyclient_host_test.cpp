// tallyclient in a host: one Info line for the process, whatever later
// constructions are given, and the fixed module name.

#include "Tallyclient.h"

#include "QuilletCaptureTest.h"
#include "testing/HostState.h"

#include <gtest/gtest.h>

namespace {

class TallyclientHost : public QuilletCaptureTest {};

TEST_F(TallyclientHost, OneInfoLineAndAFixedModuleName) {
  CHostState host("reports", LuaGate::Guarded<CTallyclient::OpenModule>);
  EXPECT_EQ("true,true", host.Run("local module = require 'reports'\n"
                                  "module.Tallyclient('reports', 'first')\n"
                                  "module.Tallyclient('other', 'second')\n"
                                  "return module == tallyclient, package.loaded.tallyclient == module"));
  ASSERT_EQ(1u, m_records.size());
  EXPECT_EQ("[CTallyclient::InitializeClient] client initialized with cluster reports and origin first",
            m_records[0].message);
  EXPECT_EQ(Quillet::LEVEL_INFO, m_records[0].level);
}

}  // namespace
