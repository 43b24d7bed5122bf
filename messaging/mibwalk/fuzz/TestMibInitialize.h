// Both harnesses read names through the test MIB, loaded once before the run.
#pragma once

#include <SNMPSession.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  NSNMP::CSNMPSession::InitLibrary("LuaMibscope");
  NSNMP::CSNMPSession::AddMIBDirectory(SNMP_TEST_DIR);
  NSNMP::CSNMPSession::AddMIBModule("LUAMIBSCOPE-TEST-MIB");
  return 0;
}
