/*
 * Defines the initial login pair and the current pair, which starts as a copy of it.
 */
#include "Credentials.h"

const char* const InitialUserName = "admin";
const char* const InitialPassword = "lumen";

QString CurUserName = QString::fromLatin1(InitialUserName);
QString CurPassword = QString::fromLatin1(InitialPassword);
