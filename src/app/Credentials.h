// The login that every command datagram carries. Each run starts with the
// initial pair; only the credentials dialog changes it.
#pragma once

#include <QString>

extern const char* const InitialUserName;
extern const char* const InitialPassword;

extern QString CurUserName;
extern QString CurPassword;
