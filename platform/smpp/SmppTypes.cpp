/*
 * Looks up names and statuses in static arrays that nothing writes to. The four name functions
 * hand their list to one bounds-checked indexer, so a list must follow its enumeration's order
 * from 0. The four result functions search a row table from its start and take the first match,
 * with a refusal as the answer when no row fits.
 */
#include "SmppTypes.h"

#include <smpp34.h>

#include <iterator>

namespace libsmpp {

namespace {

// N is deduced from the list, so a longer list widens the check by itself: with six names, 5 gives
// the last one and 6 or -1 gives null.
template <std::size_t N>
const char* NameOf(const char* const (&names)[N], int value) {
  return value >= 0 && static_cast<std::size_t>(value) < N ? names[value] : nullptr;
}

struct CLoginRow {
  LoginResult result;
  uint32_t status;
};
// A result or status may stand in one row only, or the way back would stop at the wrong row.
const CLoginRow s_loginTable[] = {
    {LOGIN_RESULT_OK, ESME_ROK},           {LOGIN_RESULT_INVALIDUSR, ESME_RINVSYSID},
    {LOGIN_RESULT_INVALIDPWD, ESME_RINVPASWD}, {LOGIN_RESULT_INVALIDADDR, ESME_RINVSRCADR},
    {LOGIN_RESULT_INVALIDCMD, ESME_RINVCMDID}, {LOGIN_RESULT_FAIL, ESME_RBINDFAIL},
};

struct CDeliveryRow {
  DeliveryResult result;
  uint32_t status;
};
// Kept apart from the login rows because ESME_RINVSRCADR stands in both and means a different
// result in each.
const CDeliveryRow s_deliveryTable[] = {
    {DELIVERY_OK, ESME_ROK},
    {DELIVERY_REJECTED, ESME_RSUBMITFAIL},
    {DELIVERY_INV_SRC_ADDR, ESME_RINVSRCADR},
    {DELIVERY_INV_DEST_ADDR, ESME_RINVDSTADR},
    {DELIVERY_UNKNOWN_ERROR, ESME_RUNKNOWNERR},
};

}  // namespace

const char* libSMPP_LoginTypeToString(int value) {
  static const char* const s_names[] = {"BIND_TYPE_RECEIVER", "BIND_TYPE_TRANSMITTER", "BIND_TYPE_TRANSCEIVER"};
  return NameOf(s_names, value);
}

const char* libSMPP_LoginResultToString(int value) {
  static const char* const s_names[] = {"LOGIN_RESULT_OK",          "LOGIN_RESULT_INVALIDUSR",
                                        "LOGIN_RESULT_INVALIDPWD",  "LOGIN_RESULT_INVALIDADDR",
                                        "LOGIN_RESULT_INVALIDCMD",  "LOGIN_RESULT_FAIL"};
  return NameOf(s_names, value);
}

const char* libSMPP_DeliveryResultToString(int value) {
  static const char* const s_names[] = {"DELIVERY_OK", "DELIVERY_REJECTED", "DELIVERY_INV_SRC_ADDR",
                                        "DELIVERY_INV_DEST_ADDR", "DELIVERY_UNKNOWN_ERROR"};
  return NameOf(s_names, value);
}

const char* libSMPP_DisconnectReasonToString(int value) {
  static const char* const s_names[] = {"DISCONNECT_REASON_UNBIND", "DISCONNECT_REASON_KICKED",
                                        "DISCONNECT_REASON_NETERROR"};
  return NameOf(s_names, value);
}

uint32_t LoginResultToStatus(LoginResult result) {
  for (const CLoginRow& row : s_loginTable)
    if (row.result == result) return row.status;
  return ESME_RBINDFAIL;
}

LoginResult StatusToLoginResult(uint32_t status) {
  for (const CLoginRow& row : s_loginTable)
    if (row.status == status) return row.result;
  // A status without a row, such as ESME_RSYSERR, must not pass for a successful bind.
  return LOGIN_RESULT_FAIL;
}

uint32_t DeliveryResultToStatus(DeliveryResult result) {
  for (const CDeliveryRow& row : s_deliveryTable)
    if (row.result == result) return row.status;
  return ESME_RUNKNOWNERR;
}

DeliveryResult StatusToDeliveryResult(uint32_t status) {
  for (const CDeliveryRow& row : s_deliveryTable)
    if (row.status == status) return row.result;
  return DELIVERY_UNKNOWN_ERROR;
}

}  // namespace libsmpp
