// The plain service bindings in a host: each logs one Info line for the
// process, at its first construction in any Lua state, under its own
// application name; later constructions, in that state or another, log
// nothing. Bindings with more to show in a host have tests of their own.

#include "Botdesk.h"
#include "Pbxlink.h"
#include "Tallyclient.h"
#include "Voxlet.h"
#include "Webfetch.h"

#include "QuilletCaptureTest.h"
#include "lgPreloadHost.h"

#include <gtest/gtest.h>

namespace {

struct HostCase {
  const char* name;
  const char* module;  // what the host's require names
  lua_CFunction entry;
  const char* first;   // run in a first state, then its results
  const char* firstResults;
  const char* second;  // a later construction in a second state
  const char* line;
  const char* application;
};

const HostCase kCases[] = {
    {"Botdesk", "botdesk", LuaGate::Guarded<CBotdesk::OpenModule>,
     "return type(require('botdesk').Botdesk('bots', 'host'))", "userdata",
     "require('botdesk').Botdesk('other', 'later')",
     "[CBotdesk::InitializeClient] client initialized with cluster bots and origin host", "Botdesk"},
    {"Pbxlink", "pbxlink", LuaGate::Guarded<CPbxlink::OpenModule>,
     "return type(require('pbxlink').Pbxlink('asterisks', 'host'))", "userdata",
     "require('pbxlink').Pbxlink('other', 'later')",
     "[CPbxlink::InitializeClient] client initialized with cluster asterisks and origin host",
     "Pbxlink"},
    {"Voxlet", "voxlet", LuaGate::Guarded<CVoxlet::OpenModule>,
     "return type(require('voxlet').Voxlet('ignored', 5))", "userdata",
     "local voxlet = require('voxlet') voxlet.Voxlet() voxlet.Voxlet()",
     "[CVoxlet::InitializeClient] client initialized", "Voxlet"},
    // These two keep their module name whatever name the host loads them by.
    {"Tallyclient", "reports", LuaGate::Guarded<CTallyclient::OpenModule>,
     "local module = require 'reports'\n"
     "module.Tallyclient('reports', 'first')\n"
     "module.Tallyclient('other', 'second')\n"
     "return module == tallyclient, package.loaded.tallyclient == module",
     "true,true", "require('reports').Tallyclient('third', 'later')",
     "[CTallyclient::InitializeClient] client initialized with cluster reports and origin first",
     "Tallyclient"},
    {"Webfetch", "fetcher", LuaGate::Guarded<CWebfetch::OpenModule>,
     "local module = require 'fetcher'\n"
     "module.Webfetch('http', 'first')\n"
     "module.Webfetch('other', 'second')\n"
     "return module == webfetch, package.loaded.webfetch == module",
     "true,true", "require('fetcher').Webfetch('third', 'later')",
     "[CWebfetch::InitializeClient] client initialized with cluster http and origin first",
     "Webfetch"},
};

class BindingHost : public QuilletCaptureTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P(BindingHost, OnlyTheFirstConstructionOfTheProcessLogs) {
  const HostCase& binding = GetParam();
  CPreloadHost first(binding.module, binding.entry);
  CPreloadHost second(binding.module, binding.entry);
  EXPECT_EQ(binding.firstResults, first.Run(binding.first));
  EXPECT_EQ("", second.Run(binding.second));
  ASSERT_EQ(1u, m_records.size());
  EXPECT_EQ(binding.line, m_records[0].message);
  EXPECT_EQ(Quillet::LEVEL_INFO, m_records[0].level);
  EXPECT_EQ(binding.application, m_records[0].application);
}

INSTANTIATE_TEST_SUITE_P(Bindings, BindingHost, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
