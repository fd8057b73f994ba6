// zconfig-cli upgrade: loads a firmware file into one module over the LAN.
#pragma once

#include <QStringList>

#include <cstdio>

// Exit codes as CliCommands.h defines them: 0 upgraded, 1 bad arguments or
// file, 2 time-out, 4 the module takes another firmware, 5 no usable local
// address or the sockets could not be opened.
int RunUpgrade(const QStringList& args, FILE* out, FILE* err);
