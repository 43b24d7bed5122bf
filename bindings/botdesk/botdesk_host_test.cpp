// botdesk in a host: one Info line, at the first construction only.

#include "Botdesk.h"

#include "QuilletCaptureTest.h"
#include "testing/HostState.h"

#include <gtest/gtest.h>

namespace {

class BotdeskHost : public QuilletCaptureTest {};

// The second construction names another cluster and origin in another host, so a line logged per
// object or per host would show up as a second record.
TEST_F(BotdeskHost, OnlyTheFirstConstructionLogs) {
  CHostState first("botdesk", LuaGate::Guarded<CBotdesk::OpenModule>);
  CHostState second("botdesk", LuaGate::Guarded<CBotdesk::OpenModule>);
  EXPECT_EQ("userdata", first.Run("return type(require('botdesk').Botdesk('bots', 'host'))"));
  EXPECT_EQ("userdata", second.Run("return type(require('botdesk').Botdesk('other', 'later'))"));
  ASSERT_EQ(1u, m_records.size());
  // The text must carry the first pair, "bots" and "host", put into the two %s of
  // s_initializedLine.
  EXPECT_EQ("[CBotdesk::InitializeClient] client initialized with cluster bots and origin host",
            m_records[0].message);
  EXPECT_EQ(Quillet::LEVEL_INFO, m_records[0].level);
  EXPECT_EQ("Botdesk", m_records[0].application);
}

}  // namespace
