/*
 * Prints one record as a titled block of aligned name and value lines.
 */
#include "CliValues.h"

#include "CliCommon.h"

void PrintSection(FILE* out, const char* title, const FieldList& fields) {
    Print(out, QStringLiteral("[%1]\n").arg(QLatin1String(title)));
    for (const auto& [name, value] : fields) {
        // Booleans print as 1 or 0, JSON numbers print as whole numbers, and anything else prints
        // as its text.
        QString text = value.isBool()     ? QString::number(value.toBool() ? 1 : 0)
                       : value.isDouble() ? QString::number(value.toInteger())
                                          : value.toString();
        // Multi-line texts (the httpd header) stay on one line and unambiguous.
        text.replace(QLatin1String("\r\n"), QLatin1String("\\r\\n"));
        // The negative width pads the name on the right to 16 characters, so the values line up in
        // one column.
        Print(out, QStringLiteral("  %1 %2\n").arg(name, -16).arg(text));
    }
}
