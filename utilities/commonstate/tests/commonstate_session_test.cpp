// The session record on its own: the reference count never goes below zero,
// and the panic handler of a private state logs whatever error value it finds.

#include "Registry.h"
#include "Session.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdlib>

namespace {

TEST(CommonStateSession, ReleaseStopsAtZeroAndTheLastReleaseDestroys) {
  Session* session = new Session(luaL_newstate(), 0, "counted");
  EXPECT_EQ(0, session->Release());  // nothing held: nothing happens
  EXPECT_EQ(0, session->GetReferenceCount());
  session->AddRef();
  session->AddRef();
  EXPECT_EQ(1, session->Release());
  EXPECT_EQ(0, session->Release());  // destroyed here; the leak check sees it
}

// Lua ends the process after the handler; the line goes to the console.
TEST(CommonStateSessionDeathTest, PanicLogsANonStringErrorValue) {
  EXPECT_EXIT(
      {
        int64_t number = 0;
        Session* session = Registry::CreateNumbered(0, &number);
        lua_pushboolean(session->m_L, 1);
        lua_error(session->m_L);
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "Panic!!!!\r\nVM=0x[0-9a-f]+ \\(error value is not a string\\)");
  EXPECT_EXIT(
      {
        int64_t number = 0;
        Session* session = Registry::CreateNumbered(0, &number);
        lua_pushliteral(session->m_L, "not enough memory");
        lua_error(session->m_L);
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "VM=0x[0-9a-f]+not enough memory");
}

}  // namespace
