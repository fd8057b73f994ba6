// The headless commands of zconfig-cli, over the same endpoint and codecs as the GUI.
#pragma once

#include <QStringList>

#include <cstdio>

// Exit codes.
constexpr int ExitOk = 0;
constexpr int ExitUsage = 1;      // bad arguments, bad MAC text
constexpr int ExitNoAnswer = 2;   // no module answered in time
constexpr int ExitLoginError = 3; // wrong user name or password
constexpr int ExitRefused = 4; // module refused or cannot be handled (old version, other series, error reply)
constexpr int ExitNetwork = 5; // sockets could not be opened
constexpr int ExitSomeFailed = 6; // a batch: not every row succeeded

int RunSearch(const QStringList& args, FILE* out, FILE* err);
int RunRead(const QStringList& args, FILE* out, FILE* err);
int RunSet(const QStringList& args, FILE* out, FILE* err);
