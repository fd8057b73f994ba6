// zconfig-cli serial: reads and sets a module over a serial port while its
// CFG pin is grounded, with the window's serial operations and codecs.
#pragma once

#include <QStringList>

#include <cstdio>

// "serial read PORT …" and "serial set PORT KEY=VALUE…"; the arguments after "serial".
int RunSerial(const QStringList& args, FILE* out, FILE* err);
