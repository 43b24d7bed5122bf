// pbxlink in a host: one Info line, at the first construction only.

#include "Pbxlink.h"

#include "QuilletCaptureTest.h"
#include "testing/HostState.h"

#include <gtest/gtest.h>

namespace {

class PbxlinkHost : public QuilletCaptureTest {};

TEST_F(PbxlinkHost, OnlyTheFirstConstructionLogs) {
  // Two Lua states in one process, so both constructions meet the same client.
  CHostState first("pbxlink", LuaGate::Guarded<CPbxlink::OpenModule>);
  CHostState second("pbxlink", LuaGate::Guarded<CPbxlink::OpenModule>);
  EXPECT_EQ("userdata", first.Run("return type(require('pbxlink').Pbxlink('asterisks', 'host'))"));
  // Other arguments than the first time: a second initialization would show up as a second record.
  EXPECT_EQ("userdata", second.Run("return type(require('pbxlink').Pbxlink('other', 'later'))"));
  // An assertion, not an expectation, because the lines below index the first record.
  ASSERT_EQ(1u, m_records.size());
  EXPECT_EQ("[CPbxlink::InitializeClient] client initialized with cluster asterisks and origin host",
            m_records[0].message);
  EXPECT_EQ(Quillet::LEVEL_INFO, m_records[0].level);
  EXPECT_EQ("Pbxlink", m_records[0].application);
}

}  // namespace
