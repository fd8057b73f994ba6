// zconfig-cli apply (a profile to one module) and batch (a plan to many).
#pragma once

#include <QStringList>

#include <cstdio>

int RunApply(const QStringList& args, FILE* out, FILE* err);
int RunBatch(const QStringList& args, FILE* out, FILE* err);
