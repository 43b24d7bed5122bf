// webfetch in a host: one Info line for the process, whatever later
// constructions are given, and the fixed module name.

#include "Webfetch.h"

#include "QuilletCaptureTest.h"
#include "testing/HostState.h"

#include <gtest/gtest.h>

namespace {

class WebfetchHost : public QuilletCaptureTest {};

TEST_F(WebfetchHost, OneInfoLineAndAFixedModuleName) {
  CHostState host("fetcher", LuaGate::Guarded<CWebfetch::OpenModule>);
  EXPECT_EQ("true,true", host.Run("local module = require 'fetcher'\n"
                                  "module.Webfetch('http', 'first')\n"
                                  "module.Webfetch('other', 'second')\n"
                                  "return module == webfetch, package.loaded.webfetch == module"));
  ASSERT_EQ(1u, m_records.size());
  EXPECT_EQ("[CWebfetch::InitializeClient] client initialized with cluster http and origin first",
            m_records[0].message);
  EXPECT_EQ(Quillet::LEVEL_INFO, m_records[0].level);
}

}  // namespace
