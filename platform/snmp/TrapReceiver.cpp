// The process's trap receiver: a UDP listening session read by a thread of its
// own until StopServer closes it and frees the port.
#include "SNMPSession.h"

#include "SNMPLibrary.h"

#include <net-snmp/net-snmp-includes.h>

#include <sys/select.h>

#include <atomic>
#include <thread>

namespace NSNMP {

namespace {

struct Receiver {
  void* handle = nullptr;
  std::thread reader;
  std::atomic<bool> stopping{false};
};

std::mutex s_receiverMutex;
Receiver* s_receiver = nullptr;  // guarded by s_receiverMutex

int DropTrap(int, netsnmp_session*, int, netsnmp_pdu*, void*) { return 1; }

void ReadTraps(Receiver* receiver) {
  while (!receiver->stopping) {
    int fds = 0;
    int block = 0;
    fd_set readable;
    FD_ZERO(&readable);
    timeval wait = {0, 0};
    snmp_sess_select_info(receiver->handle, &fds, &readable, &wait, &block);
    // A short wait so that StopServer is seen soon.
    timeval tick = {0, 100000};
    if (select(fds, &readable, nullptr, nullptr, &tick) > 0)
      snmp_sess_read(receiver->handle, &readable);
  }
}

}  // namespace

bool CSNMPSession::RunServer(const std::string& port) {
  std::lock_guard<std::mutex> guard(s_receiverMutex);
  if (s_receiver) return false;
  void* handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(MibMutex());
    netsnmp_transport* transport = netsnmp_transport_open_server("snmptrap", ("udp:" + port).c_str());
    if (!transport) return false;
    netsnmp_session settings;
    snmp_sess_init(&settings);
    settings.callback = DropTrap;
    settings.isAuthoritative = SNMP_SESS_UNKNOWNAUTH;
    handle = snmp_sess_add(&settings, transport, nullptr, nullptr);
  }
  if (!handle) return false;
  s_receiver = new Receiver;
  s_receiver->handle = handle;
  s_receiver->reader = std::thread(ReadTraps, s_receiver);
  return true;
}

void CSNMPSession::StopServer() {
  std::lock_guard<std::mutex> guard(s_receiverMutex);
  if (!s_receiver) return;
  s_receiver->stopping = true;
  s_receiver->reader.join();
  snmp_sess_close(s_receiver->handle);
  delete s_receiver;
  s_receiver = nullptr;
}

}  // namespace NSNMP
