-- `luarocks make` in the project root builds the modules through CMake with
-- testing off and installs them into the rock tree's C module directory, the
-- SNMP library in its contactcentre/ folder beside them. Set
-- CMAKE_BUILD_PARALLEL_LEVEL to build on several cores.
rockspec_format = "3.0"
package = "contactcentre-modules"
version = "scm-1"
source = {
   url = "git+file://.",
}
description = {
   summary = "Native Lua 5.1 modules for the servers of a multi-tenant contact centre",
   license = "Proprietary",
   detailed = [[
Twenty-nine C++17 modules: the supervisor picture (tessaview), chat
(parlona), interaction-router links, Cassandra, the service clients, Kafka,
SNMP, SMPP, HTTP tasks and process utilities. The event-loop host modules
(routewire.core, settingspulse.core, mibpost) load only under that host.
]],
}
dependencies = {
   "lua >= 5.1, < 5.2",
}
build = {
   type = "cmake",
   variables = {
      CMAKE_BUILD_TYPE = "Release",
      BUILD_TESTING = "OFF",
      CMAKE_INSTALL_PREFIX = "$(PREFIX)",
      LUA_CMOD_DIR = "$(LIBDIR)",
   },
}
