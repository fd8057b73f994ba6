// Checking KEY=VALUE words and printing records: shared by the LAN and serial
// set and read commands so both speak the same names and accept the same values.
#pragma once

#include "RecordFields.h"
#include "ValueRules.h"

#include <cstdio>

// "[title]" and one "  name value" line per field; CR LF shown as \r\n.
void PrintSection(FILE* out, const char* title, const FieldList& fields);
