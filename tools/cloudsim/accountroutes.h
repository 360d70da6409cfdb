#pragma once

#include "cloudsim/cloudsim.h"
#include "cloudsim/simaccount.h"

// Result codes with which the fake cloud refuses account and ASD requests.
namespace SimRefusal {
inline constexpr int accountBadRequest = 400; // a header or body member is wrong
inline constexpr int accountBadToken = 401; // the access token in the path is not the account's
inline constexpr int accountWrongSmsCode = 1002;
inline constexpr char asdBadRequest[] = "100400";
inline constexpr char asdBadToken[] = "100401";
inline constexpr char asdWrongPin[] = "100403";
inline constexpr char ascBadRequest[] = "A00400";
inline constexpr char ascBadSignature[] = "A00401";
inline constexpr char ascBadControlToken[] = "A00403";
} // namespace SimRefusal

// Routes of the account service, the ASD control-PIN service, the update document and
// the asc login follow-up:
//   "account.smsCode"     issues the account's SMS code for its phone number;
//   "account.login"       wants that phone and the issued code (used up by a login);
//   "account.sdkToken"    wants the account's access token in the path;
//   "account.vehicleList" likewise, followed by the list suffix; answers the vehicles;
//   "asd.publicKey"       answers the SubjectPublicKeyInfo of the sim's private key, under
//                         the account's chosen candidate member;
//   "asd.verify"          decrypts the PIN with the private key, compares it with the
//                         account's and issues a control token;
//   "update.info"         answers the update document;
//   "asc.login"           checks the signature over the SDK parameters.
// Like a strict server they check every header and the exact body bytes (member order,
// types, escaping) and refuse with a result code from SimRefusal and a message. The
// two PIN-service requests must carry a time stamp within ten minutes of the cloud's
// clock, a nonce new to their route, and no control token.
// Adds one skyvane car to the account when it has none.
void addAccountRoutes(CloudSim& sim, SimAccount& account);
