// An SMPP client session written byte by byte from the SMPP 3.4 PDU layout,
// with none of the SMPP layer's code, so that a test sees a centre's answers
// exactly as they are on the wire.
//
//   CRawEsme esme(port);
//   std::string answer = esme.Ask(CRawEsme::Bind("esme", "pw"));  // every byte
//   uint32_t status = CRawEsme::Status(answer);
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

class CRawEsme {
public:
  static constexpr uint32_t kBindTransceiver = 0x00000009, kSubmitSm = 0x00000004;

  explicit CRawEsme(uint16_t port) {
    m_socket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (m_socket < 0 || connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (m_socket >= 0) close(m_socket);
      throw std::runtime_error("raw esme: cannot connect");
    }
  }
  ~CRawEsme() { close(m_socket); }
  CRawEsme(const CRawEsme&) = delete;
  CRawEsme& operator=(const CRawEsme&) = delete;

  // Sends the command with the session's next sequence_number and gives the
  // next PDU the centre writes, header included; "" when the whole of it did
  // not come within the time (counted from the send), or the link ended.
  std::string Ask(uint32_t commandId, const std::string& body, int milliseconds = 30000) {
    const std::string pdu =
        U32(static_cast<uint32_t>(16 + body.size())) + U32(commandId) + U32(0) + U32(++m_sequence) + body;
    if (send(m_socket, pdu.data(), pdu.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(pdu.size())) return "";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::string answer;
    if (!Read(16, answer, deadline) || U32At(answer, 0) < 16) return "";
    return Read(U32At(answer, 0) - 16, answer, deadline) ? answer : "";
  }

  // bind_transceiver of interface version 3.4, empty system_type and address_range.
  static std::string Bind(const std::string& systemId, const std::string& password) {
    return CString(systemId) + CString(password) + CString("") + '\x34' + Zeros(2) + CString("");
  }
  // submit_sm with a two-byte short_message and every other field empty or 0.
  static std::string Submit(const std::string& from, const std::string& to) {
    return CString("") + Zeros(2) + CString(from) + Zeros(2) + CString(to) + Zeros(3) + CString("") + CString("") +
           Zeros(4) + '\x02' + "hi";
  }

  static uint32_t Status(const std::string& pdu) { return pdu.size() < 16 ? 0xFFFFFFFF : U32At(pdu, 8); }

  static std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) text += std::string{digits[byte >> 4], digits[byte & 15]};
    return text;
  }

private:
  static std::string CString(const std::string& text) { return text + '\0'; }
  static std::string Zeros(std::size_t count) { return std::string(count, '\0'); }
  static std::string U32(uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                       static_cast<char>(value)};
  }
  static uint32_t U32At(const std::string& bytes, std::size_t at) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
  }

  // Appends count bytes; false once the deadline passed first or the link ended.
  bool Read(uint32_t count, std::string& into, std::chrono::steady_clock::time_point deadline) {
    char buffer[4096];
    for (std::size_t wanted = into.size() + count; into.size() < wanted;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd readable{m_socket, POLLIN, 0};
      if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) != 1) return false;
      const ssize_t n = recv(m_socket, buffer, std::min(sizeof buffer, wanted - into.size()), 0);
      if (n <= 0) return false;
      into.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  int m_socket = -1;
  uint32_t m_sequence = 0;
};
